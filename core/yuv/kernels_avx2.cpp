// AVX2 kernels: the SSE2 arithmetic on 256-bit vectors. The 16-bit packs work
// per 128-bit lane, so each pack is followed by a permutation that restores
// pixel order. Built with -mavx2 and only called after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "core/yuv/kernels.hpp"

namespace norvale::yuv::detail {
namespace {

struct Channels {
    __m256i b, g, r;  // sixteen 16-bit values each, in pixel order
};

inline __m256i in_order(__m256i packed) { return _mm256_permute4x64_epi64(packed, 0xD8); }

inline Channels unpack16(const std::uint8_t* pixels) {
    const __m256i byte = _mm256_set1_epi32(0xFF);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + 32));
    auto channel = [&](int shift) {
        const __m128i count = _mm_cvtsi32_si128(shift);
        return in_order(_mm256_packs_epi32(_mm256_and_si256(_mm256_srl_epi32(lo, count), byte),
                                           _mm256_and_si256(_mm256_srl_epi32(hi, count), byte)));
    };
    return {channel(0), channel(8), channel(16)};
}

inline __m256i luma16(const Channels& c) {
    __m256i sum = _mm256_add_epi16(_mm256_mullo_epi16(c.r, _mm256_set1_epi16(47)),
                                   _mm256_mullo_epi16(c.g, _mm256_set1_epi16(157)));
    sum = _mm256_add_epi16(sum, _mm256_slli_epi16(c.b, 4));
    sum = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
    return _mm256_add_epi16(_mm256_srli_epi16(sum, 8), _mm256_set1_epi16(16));
}

// Rounded means of the eight 2 × 2 blocks of sixteen columns, 32-bit lanes in order.
inline __m256i block_means(__m256i top, __m256i bottom) {
    const __m256i pairs = _mm256_madd_epi16(_mm256_add_epi16(top, bottom), _mm256_set1_epi16(1));
    return _mm256_srli_epi32(_mm256_add_epi32(pairs, _mm256_set1_epi32(2)), 2);
}

inline __m256i chroma(__m256i first, __m256i second, __m256i third, short k1, short k2, short k3) {
    __m256i sum = _mm256_mullo_epi16(first, _mm256_set1_epi16(k1));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(second, _mm256_set1_epi16(k2)));
    sum = _mm256_add_epi16(sum, _mm256_mullo_epi16(third, _mm256_set1_epi16(k3)));
    sum = _mm256_add_epi16(sum, _mm256_set1_epi16(128));
    return _mm256_add_epi16(_mm256_srai_epi16(sum, 8), _mm256_set1_epi16(128));
}

inline __m128i bytes_in_order(__m256i a, __m256i b) {
    return _mm256_castsi256_si128(in_order(_mm256_packus_epi16(a, b)));
}

void bgra_rows_to_i420_avx2(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width,
                            std::uint8_t* y0, std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    unsigned x = 0;
    for (; x + 32 <= width; x += 32) {
        const Channels t0 = unpack16(row0 + x * 4), t1 = unpack16(row0 + x * 4 + 64);
        const Channels b0 = unpack16(row1 + x * 4), b1 = unpack16(row1 + x * 4 + 64);
        const __m256i ly0 = in_order(_mm256_packus_epi16(luma16(t0), luma16(t1)));
        const __m256i ly1 = in_order(_mm256_packus_epi16(luma16(b0), luma16(b1)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), ly0);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), ly1);
        auto means = [&](__m256i Channels::*channel) {
            return in_order(_mm256_packs_epi32(block_means(t0.*channel, b0.*channel),
                                               block_means(t1.*channel, b1.*channel)));
        };
        const __m256i mb = means(&Channels::b), mg = means(&Channels::g), mr = means(&Channels::r);
        const __m256i cu = chroma(mb, mg, mr, 112, -87, -26);
        const __m256i cv = chroma(mr, mg, mb, 112, -102, -10);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), bytes_in_order(cu, cu));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), bytes_in_order(cv, cv));
    }
    bgra_rows_to_i420_scalar(row0 + x * 4, row1 + x * 4, width - x, y0 + x, y1 + x, u + x / 2,
                             v + x / 2);
}

// (a × ka + b × kb + 128) >> 8 for sixteen 16-bit pairs, packed back to 16
// bits. The unpack and the pack are both per lane, so pixel order is kept.
inline __m256i mix(__m256i a, __m256i b, short ka, short kb) {
    const __m256i k = _mm256_set_epi16(kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka);
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i lo =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), round), 8);
    const __m256i hi =
        _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), round), 8);
    return _mm256_packs_epi32(lo, hi);
}

// Eight chroma bytes, each doubled, as sixteen 16-bit values minus 128.
inline __m256i widen_chroma(const std::uint8_t* samples) {
    const __m128i c = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
    const __m256i doubled = _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
    return _mm256_sub_epi16(doubled, _mm256_set1_epi16(128));
}

void i420_row_to_rgba_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                           unsigned width, std::uint8_t* rgba) {
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))),
            _mm256_set1_epi16(16));
        const __m256i cu = widen_chroma(u + x / 2);
        const __m256i cv = widen_chroma(v + x / 2);
        const __m256i green_chroma = _mm256_add_epi16(_mm256_mullo_epi16(cu, _mm256_set1_epi16(-55)),
                                                      _mm256_mullo_epi16(cv, _mm256_set1_epi16(-136)));
        const __m256i r = mix(luma, cv, 298, 459);
        const __m256i g = mix(luma, green_chroma, 298, 1);
        const __m256i b = mix(luma, cu, 298, 541);
        const __m256i r8 = _mm256_packus_epi16(r, r), g8 = _mm256_packus_epi16(g, g);
        const __m256i b8 = _mm256_packus_epi16(b, b);
        const __m256i rg = _mm256_unpacklo_epi8(r8, g8);
        const __m256i ba = _mm256_unpacklo_epi8(b8, _mm256_set1_epi8(-1));
        const __m256i lo = _mm256_unpacklo_epi16(rg, ba);  // pixels 0..3 | 8..11
        const __m256i hi = _mm256_unpackhi_epi16(rg, ba);  // pixels 4..7 | 12..15
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x * 4), _mm256_permute2x128_si256(lo, hi, 0x20));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x * 4 + 32),
                            _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    i420_row_to_rgba_scalar(y + x, u + x / 2, v + x / 2, width - x, rgba + x * 4);
}

}  // namespace

const RowKernels kAvx2Kernels{bgra_rows_to_i420_avx2, i420_row_to_rgba_avx2};

}  // namespace norvale::yuv::detail
