// The pixel-run operations of one instruction-set build: plain stores,
// source-over of a constant or of a run of pixels, and tinted source-over.
// The build is chosen by the flags the including translation unit is
// compiled with (-mavx2, -msse4.1, or neither: SSE2, which every x86-64 has).
// Every build gives the bytes of the scalar rules in pixel.hpp; they differ
// only in how many pixels one step handles.
#pragma once

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "qel-cizici/ui-yazilim/pixel.hpp"

namespace ui_yazilim {
inline namespace UI_YAZILIM_ISA {

// div255 of each 16-bit lane (p <= 65025): ((p + 128) × 257) >> 16.
inline __m128i div255_16(__m128i p) {
    return _mm_mulhi_epu16(_mm_add_epi16(p, _mm_set1_epi16(128)), _mm_set1_epi16(257));
}

// 255 − alpha in every lane of each pixel, for pixels widened to 16 bits.
inline __m128i inverse_alpha_16(__m128i source16) {
    return _mm_sub_epi16(_mm_set1_epi16(255), _mm_shufflehi_epi16(_mm_shufflelo_epi16(source16, 0xFF), 0xFF));
}

// Four pixels of source over four of target, in SSE2.
inline __m128i over_4(__m128i source, __m128i target) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i low =
        div255_16(_mm_mullo_epi16(_mm_unpacklo_epi8(target, zero), inverse_alpha_16(_mm_unpacklo_epi8(source, zero))));
    const __m128i high =
        div255_16(_mm_mullo_epi16(_mm_unpackhi_epi8(target, zero), inverse_alpha_16(_mm_unpackhi_epi8(source, zero))));
    return _mm_adds_epu8(source, _mm_packus_epi16(low, high));
}

// Four texels tinted by one colour, in SSE2.
inline __m128i tint_4(__m128i texels, std::uint32_t colour) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i colour16 = _mm_unpacklo_epi8(_mm_set1_epi32(static_cast<int>(colour)), zero);
    const __m128i low = div255_16(_mm_mullo_epi16(_mm_unpacklo_epi8(texels, zero), colour16));
    const __m128i high = div255_16(_mm_mullo_epi16(_mm_unpackhi_epi8(texels, zero), colour16));
    return _mm_packus_epi16(low, high);
}

inline __m128i load_4(const std::uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store_4(std::uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Eight plain stores per step: the SSE2 and SSE4.1 builds' fill.
inline void fill_8(std::uint32_t* p, std::size_t n, std::uint32_t value) {
    const __m128i v = _mm_set1_epi32(static_cast<int>(value));
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        store_4(p + i, v);
        store_4(p + i + 4, v);
    }
    for (; i < n; ++i) p[i] = value;
}

// Saturating additions of a constant of alpha 0, four pixels per step, from
// pixel i on; i ends where fewer than four are left.
inline void add_constant_4(std::uint32_t* p, std::size_t n, std::uint32_t source, std::size_t& i) {
    const __m128i s = _mm_set1_epi32(static_cast<int>(source));
    for (; i + 4 <= n; i += 4) store_4(p + i, _mm_adds_epu8(load_4(p + i), s));
}

// The source-over runs of a build whose step `Lanes` describes: `width`
// pixels loaded, composited and stored at once, the rest one by one.
template <class Lanes>
struct LaneRuns {
    static void over_constant_from(std::uint32_t* p, std::size_t n, std::uint32_t source, std::size_t i) {
        const auto s = Lanes::splat(source);
        for (; i + Lanes::width <= n; i += Lanes::width) Lanes::store(p + i, Lanes::over(s, Lanes::load(p + i)));
        for (; i < n; ++i) p[i] = premul_over(source, p[i]);
    }
    static void over(std::uint32_t* p, const std::uint32_t* source, std::size_t n) {
        std::size_t i = 0;
        for (; i + Lanes::width <= n; i += Lanes::width)
            Lanes::store(p + i, Lanes::over(Lanes::load(source + i), Lanes::load(p + i)));
        for (; i < n; ++i) p[i] = premul_over(source[i], p[i]);
    }
    static void tinted_over(std::uint32_t* p, const std::uint32_t* texels, std::size_t n, std::uint32_t colour) {
        std::size_t i = 0;
        for (; i + Lanes::width <= n; i += Lanes::width)
            Lanes::store(p + i, Lanes::over(Lanes::tint(Lanes::load(texels + i), colour), Lanes::load(p + i)));
        for (; i < n; ++i) p[i] = premul_over(tint(texels[i], colour), p[i]);
    }
};

// The 128-bit lanes' own steps, four pixels at a time.
struct Lanes128 {
    static __m128i splat(std::uint32_t pixel) { return _mm_set1_epi32(static_cast<int>(pixel)); }
    static __m128i load(const std::uint32_t* p) { return load_4(p); }
    static void store(std::uint32_t* p, __m128i v) { store_4(p, v); }
    static __m128i tint(__m128i texels, std::uint32_t colour) { return tint_4(texels, colour); }
};

#if defined(__AVX2__)

// Eight pixels at a time, each half widened to 16-bit lanes in a 256-bit
// register: the arithmetic of `over_4` and `tint_4`, lane for lane.
struct Avx2Lanes {
    static constexpr std::size_t width = 8;
    static __m256i splat(std::uint32_t pixel) { return _mm256_set1_epi32(static_cast<int>(pixel)); }
    static __m256i load(const std::uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(std::uint32_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
    static __m256i div255(__m256i p) {
        return _mm256_mulhi_epu16(_mm256_add_epi16(p, _mm256_set1_epi16(128)), _mm256_set1_epi16(257));
    }
    static __m256i low16(__m256i v) { return _mm256_cvtepu8_epi16(_mm256_castsi256_si128(v)); }
    static __m256i high16(__m256i v) { return _mm256_cvtepu8_epi16(_mm256_extracti128_si256(v, 1)); }
    // Packing works within each 128-bit half: the quarters go back in order.
    static __m256i pack(__m256i low, __m256i high) {
        return _mm256_permute4x64_epi64(_mm256_packus_epi16(low, high), 0xD8);
    }
    static __m256i times_inverse_alpha(__m256i target16, __m256i source16) {
        const __m256i inverse = _mm256_sub_epi16(_mm256_set1_epi16(255),
                                                 _mm256_shufflehi_epi16(_mm256_shufflelo_epi16(source16, 0xFF), 0xFF));
        return div255(_mm256_mullo_epi16(target16, inverse));
    }
    static __m256i over(__m256i source, __m256i target) {
        const __m256i low = times_inverse_alpha(low16(target), low16(source));
        const __m256i high = times_inverse_alpha(high16(target), high16(source));
        return _mm256_adds_epu8(source, pack(low, high));
    }
    static __m256i tint(__m256i texels, std::uint32_t colour) {
        const __m256i colour16 = _mm256_cvtepu8_epi16(_mm_set1_epi32(static_cast<int>(colour)));
        return pack(div255(_mm256_mullo_epi16(low16(texels), colour16)),
                    div255(_mm256_mullo_epi16(high16(texels), colour16)));
    }
};

struct Simd : LaneRuns<Avx2Lanes> {
    // 32 pixels per step on runs that long, then 8.
    static void fill(std::uint32_t* p, std::size_t n, std::uint32_t value) {
        const __m256i v = _mm256_set1_epi32(static_cast<int>(value));
        std::size_t i = 0;
        if (n >= 32)
            for (; i + 32 <= n; i += 32)
                for (std::size_t j = 0; j < 32; j += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i + j), v);
        for (; i + 8 <= n; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(p + i), v);
        for (; i < n; ++i) p[i] = value;
    }
    static void over_constant(std::uint32_t* p, std::size_t n, std::uint32_t source) {
        std::size_t i = 0;
        if (alpha(source) == 0) {
            const __m256i s = _mm256_set1_epi32(static_cast<int>(source));
            for (; i + 8 <= n; i += 8) {
                auto* at = reinterpret_cast<__m256i*>(p + i);
                _mm256_storeu_si256(at, _mm256_adds_epu8(_mm256_loadu_si256(at), s));
            }
        }
        over_constant_from(p, n, source, i);
    }
};

#elif defined(__SSE4_1__)

// Four pixels of source over target, each half widened with the SSE4.1
// zero extension.
struct Sse41Lanes : Lanes128 {
    static constexpr std::size_t width = 4;
    static __m128i over(__m128i source, __m128i target) {
        const auto times_inverse_alpha = [](__m128i target8, __m128i source8) {
            return div255_16(_mm_mullo_epi16(_mm_cvtepu8_epi16(target8), inverse_alpha_16(_mm_cvtepu8_epi16(source8))));
        };
        const __m128i low = times_inverse_alpha(target, source);
        const __m128i high = times_inverse_alpha(_mm_srli_si128(target, 8), _mm_srli_si128(source, 8));
        return _mm_adds_epu8(source, _mm_packus_epi16(low, high));
    }
};

struct Simd : LaneRuns<Sse41Lanes> {
    static void fill(std::uint32_t* p, std::size_t n, std::uint32_t value) { fill_8(p, n, value); }
    static void over_constant(std::uint32_t* p, std::size_t n, std::uint32_t source) {
        std::size_t i = 0;
        if (alpha(source) == 0) add_constant_4(p, n, source, i);
        over_constant_from(p, n, source, i);
    }
};

#else

struct Sse2Lanes : Lanes128 {
    static constexpr std::size_t width = 4;
    static __m128i over(__m128i source, __m128i target) { return over_4(source, target); }
};

struct Simd : LaneRuns<Sse2Lanes> {
    static void fill(std::uint32_t* p, std::size_t n, std::uint32_t value) { fill_8(p, n, value); }
    // Opaque sources are stores and transparent ones saturating additions;
    // both give what the general rule gives.
    static void over_constant(std::uint32_t* p, std::size_t n, std::uint32_t source) {
        if (alpha(source) == 255) return fill_8(p, n, source);
        std::size_t i = 0;
        if (alpha(source) == 0) add_constant_4(p, n, source, i);
        over_constant_from(p, n, source, i);
    }
};

#endif

}  // namespace UI_YAZILIM_ISA
}  // namespace ui_yazilim
