// SSE2 kernels: 16 pixels per step, 16-bit lanes, the scalar code for the rest.
// Every intermediate fits its lane: luma sums stay below 65536 (unsigned),
// chroma sums within ±28688 and RGB sums are taken in 32 bits.
#include <emmintrin.h>

#include <cstdint>
#include <cstring>

#include "core/yuv/kernels.hpp"

namespace norvale::yuv::detail {
namespace {

struct Channels {
    __m128i b, g, r;  // eight 16-bit values each
};

inline Channels unpack8(const std::uint8_t* pixels) {
    const __m128i byte = _mm_set1_epi32(0xFF);
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16));
    auto channel = [&](int shift) {
        return _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(lo, shift), byte),
                               _mm_and_si128(_mm_srli_epi32(hi, shift), byte));
    };
    return {channel(0), channel(8), channel(16)};
}

inline __m128i luma8(const Channels& c) {
    __m128i sum = _mm_add_epi16(_mm_mullo_epi16(c.r, _mm_set1_epi16(47)), _mm_mullo_epi16(c.g, _mm_set1_epi16(157)));
    sum = _mm_add_epi16(sum, _mm_slli_epi16(c.b, 4));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srli_epi16(sum, 8), _mm_set1_epi16(16));
}

// Rounded means of the four 2 × 2 blocks of eight columns in two rows, as
// four 32-bit lanes.
inline __m128i block_means(__m128i top, __m128i bottom) {
    const __m128i pairs = _mm_madd_epi16(_mm_add_epi16(top, bottom), _mm_set1_epi16(1));
    return _mm_srli_epi32(_mm_add_epi32(pairs, _mm_set1_epi32(2)), 2);
}

inline __m128i chroma(__m128i first, __m128i second, __m128i third, short k1, short k2, short k3) {
    __m128i sum = _mm_mullo_epi16(first, _mm_set1_epi16(k1));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(second, _mm_set1_epi16(k2)));
    sum = _mm_add_epi16(sum, _mm_mullo_epi16(third, _mm_set1_epi16(k3)));
    sum = _mm_add_epi16(sum, _mm_set1_epi16(128));
    return _mm_add_epi16(_mm_srai_epi16(sum, 8), _mm_set1_epi16(128));
}

void bgra_rows_to_i420_sse2(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width, std::uint8_t* y0,
                            std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        const Channels t0 = unpack8(row0 + x * 4), t1 = unpack8(row0 + x * 4 + 32);
        const Channels b0 = unpack8(row1 + x * 4), b1 = unpack8(row1 + x * 4 + 32);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y0 + x), _mm_packus_epi16(luma8(t0), luma8(t1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(y1 + x), _mm_packus_epi16(luma8(b0), luma8(b1)));
        const __m128i mb = _mm_packs_epi32(block_means(t0.b, b0.b), block_means(t1.b, b1.b));
        const __m128i mg = _mm_packs_epi32(block_means(t0.g, b0.g), block_means(t1.g, b1.g));
        const __m128i mr = _mm_packs_epi32(block_means(t0.r, b0.r), block_means(t1.r, b1.r));
        const __m128i cu = chroma(mb, mg, mr, 112, -87, -26);
        const __m128i cv = chroma(mr, mg, mb, 112, -102, -10);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(u + x / 2), _mm_packus_epi16(cu, cu));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(v + x / 2), _mm_packus_epi16(cv, cv));
    }
    bgra_rows_to_i420_scalar(row0 + x * 4, row1 + x * 4, width - x, y0 + x, y1 + x, u + x / 2, v + x / 2);
}

// (a × ka + b × kb + 128) >> 8 for eight 16-bit pairs, in 32 bits, packed back
// to eight signed 16-bit values.
inline __m128i mix(__m128i a, __m128i b, short ka, short kb) {
    const __m128i k = _mm_set_epi16(kb, ka, kb, ka, kb, ka, kb, ka);
    const __m128i round = _mm_set1_epi32(128);
    const __m128i lo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, b), k), round), 8);
    const __m128i hi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, b), k), round), 8);
    return _mm_packs_epi32(lo, hi);
}

void i420_row_to_rgba_sse2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned width,
                           std::uint8_t* rgba) {
    const __m128i zero = _mm_setzero_si128();
    unsigned x = 0;
    for (; x + 8 <= width; x += 8) {
        const __m128i luma = _mm_sub_epi16(
            _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y + x)), zero), _mm_set1_epi16(16));
        std::int32_t u4, v4;
        std::memcpy(&u4, u + x / 2, 4);
        std::memcpy(&v4, v + x / 2, 4);
        __m128i cu = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
        __m128i cv = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
        cu = _mm_sub_epi16(_mm_unpacklo_epi16(cu, cu), _mm_set1_epi16(128));
        cv = _mm_sub_epi16(_mm_unpacklo_epi16(cv, cv), _mm_set1_epi16(128));
        const __m128i green_chroma =
            _mm_add_epi16(_mm_mullo_epi16(cu, _mm_set1_epi16(-55)), _mm_mullo_epi16(cv, _mm_set1_epi16(-136)));
        const __m128i r = mix(luma, cv, 298, 459);
        const __m128i g = mix(luma, green_chroma, 298, 1);
        const __m128i b = mix(luma, cu, 298, 541);
        const __m128i r8 = _mm_packus_epi16(r, r), g8 = _mm_packus_epi16(g, g), b8 = _mm_packus_epi16(b, b);
        const __m128i rg = _mm_unpacklo_epi8(r8, g8);
        const __m128i ba = _mm_unpacklo_epi8(b8, _mm_set1_epi8(-1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + x * 4), _mm_unpacklo_epi16(rg, ba));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgba + x * 4 + 16), _mm_unpackhi_epi16(rg, ba));
    }
    i420_row_to_rgba_scalar(y + x, u + x / 2, v + x / 2, width - x, rgba + x * 4);
}

}  // namespace

const RowKernels kSse2Kernels{bgra_rows_to_i420_sse2, i420_row_to_rgba_sse2};

}  // namespace norvale::yuv::detail
