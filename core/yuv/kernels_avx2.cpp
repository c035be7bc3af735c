// AVX2 kernels, 32 pixels per step with byte multiplies (pmaddubsw) wherever
// the reference coefficients fit them exactly. The packs and horizontal adds
// work per 128-bit lane, so each result is permuted back into pixel order.
// Built with -mavx2 and only called after a CPU check.
#include <immintrin.h>

#include <cstdint>

#include "core/yuv/kernels.hpp"

namespace norvale::yuv::detail {
namespace {

// Thirty-two BGRA pixels of one row, eight per vector.
struct Row32 {
    __m256i p0, p1, p2, p3;
};

inline Row32 load_row32(const std::uint8_t* pixels) {
    auto load = [&](int i) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + i * 32)); };
    return {load(0), load(1), load(2), load(3)};
}

// (s + 128) >> 8 for signed 16-bit s, in one multiply: mulhrs gives
// ((s × 128 >> 14) + 1) >> 1, the same floor.
inline __m256i round_shift8(__m256i sums) { return _mm256_mulhrs_epi16(sums, _mm256_set1_epi16(128)); }

// The thirty-two luma bytes of a row. pmaddubsw needs one operand unsigned and
// the other signed, and 157 is too big for a signed byte, so the coefficients
// are the unsigned side and the pixels are made signed by subtracting 128 (the
// xor). The pair sums are then 47R + 157G + 16B − 28160 exactly, within
// ±28160, and ((sum + 128) >> 8) + 16 = ((pair sum + 128) >> 8) + 126.
inline __m256i luma32(const Row32& row) {
    const __m256i coefficients = _mm256_set1_epi32(0x002F9D10);  // B 16, G 157, R 47, A 0
    const __m256i to_signed = _mm256_set1_epi8(static_cast<char>(0x80));
    auto products = [&](__m256i pixels) {
        return _mm256_maddubs_epi16(coefficients, _mm256_xor_si256(pixels, to_signed));
    };
    // Per 128-bit lane the adds and the pack interleave groups of four pixels:
    // lane 0 holds pixels 0-3, 8-11, 16-19, 24-27 and lane 1 the others.
    const __m256i low = round_shift8(_mm256_hadd_epi16(products(row.p0), products(row.p1)));
    const __m256i high = round_shift8(_mm256_hadd_epi16(products(row.p2), products(row.p3)));
    const __m256i luma = _mm256_add_epi8(_mm256_packs_epi16(low, high), _mm256_set1_epi8(126));
    return _mm256_permutevar8x32_epi32(luma, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
}

// The rounded channel means of the four 2 × 2 blocks of eight columns in two
// rows, as 16-bit B, G, R, A per block. Pairing the bytes of neighbouring
// pixels lets pmaddubsw add them; (sum + 2) >> 2 is mulhrs by 8192.
inline __m256i block_means(__m256i top, __m256i bottom) {
    const __m256i neighbours = _mm256_setr_epi8(0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15,  //
                                                0, 4, 1, 5, 2, 6, 3, 7, 8, 12, 9, 13, 10, 14, 11, 15);
    const __m256i ones = _mm256_set1_epi8(1);
    const __m256i sums = _mm256_add_epi16(_mm256_maddubs_epi16(_mm256_shuffle_epi8(top, neighbours), ones),
                                          _mm256_maddubs_epi16(_mm256_shuffle_epi8(bottom, neighbours), ones));
    return _mm256_mulhrs_epi16(sums, _mm256_set1_epi16(8192));
}

// Sixteen U bytes (low half) and sixteen V bytes (high half) from the blocks
// of two rows. The means go back to bytes so that pmaddubsw can weigh them
// (every chroma coefficient fits a signed byte); each sum stays within
// ±28815, so the clamp of the reference never applies and + 128 is an xor on
// the signed result bytes.
inline __m256i chroma32(const Row32& top, const Row32& bottom) {
    const __m256i u_coefficients = _mm256_set1_epi32(0x00E6A970);  // B 112, G −87, R −26
    const __m256i v_coefficients = _mm256_set1_epi32(0x00709AF6);  // B −10, G −102, R 112
    // Blocks per 128-bit lane: means01 holds 0, 1, 4, 5 | 2, 3, 6, 7 and
    // means23 the same eight higher.
    const __m256i means01 = _mm256_packus_epi16(block_means(top.p0, bottom.p0), block_means(top.p1, bottom.p1));
    const __m256i means23 = _mm256_packus_epi16(block_means(top.p2, bottom.p2), block_means(top.p3, bottom.p3));
    const __m256i u = round_shift8(_mm256_hadd_epi16(_mm256_maddubs_epi16(means01, u_coefficients),
                                                     _mm256_maddubs_epi16(means23, u_coefficients)));
    const __m256i v = round_shift8(_mm256_hadd_epi16(_mm256_maddubs_epi16(means01, v_coefficients),
                                                     _mm256_maddubs_epi16(means23, v_coefficients)));
    // Lane 0: U of blocks 0 1 4 5 8 9 12 13, then V of the same; lane 1 the
    // odd pairs. Gather the U halves into lane 0, then interleave the pairs.
    const __m256i packed = _mm256_xor_si256(_mm256_packs_epi16(u, v), _mm256_set1_epi8(static_cast<char>(0x80)));
    const __m256i halves = _mm256_permute4x64_epi64(packed, 0xD8);
    const __m256i pairs = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15,  //
                                           0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    return _mm256_shuffle_epi8(halves, pairs);
}

void bgra_rows_to_i420_avx2(const std::uint8_t* row0, const std::uint8_t* row1, unsigned width, std::uint8_t* y0,
                            std::uint8_t* y1, std::uint8_t* u, std::uint8_t* v) {
    unsigned x = 0;
    for (; x + 32 <= width; x += 32) {
        const Row32 top = load_row32(row0 + x * 4), bottom = load_row32(row1 + x * 4);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y0 + x), luma32(top));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y1 + x), luma32(bottom));
        const __m256i chroma = chroma32(top, bottom);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(u + x / 2), _mm256_castsi256_si128(chroma));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + x / 2), _mm256_extracti128_si256(chroma, 1));
    }
    bgra_rows_to_i420_scalar(row0 + x * 4, row1 + x * 4, width - x, y0 + x, y1 + x, u + x / 2, v + x / 2);
}

// (a × ka + b × kb + 128) >> 8 for sixteen 16-bit pairs, packed back to 16
// bits. The unpack and the pack are both per lane, so pixel order is kept.
inline __m256i mix(__m256i a, __m256i b, short ka, short kb) {
    const __m256i k = _mm256_set_epi16(kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka, kb, ka);
    const __m256i round = _mm256_set1_epi32(128);
    const __m256i lo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(a, b), k), round), 8);
    const __m256i hi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(a, b), k), round), 8);
    return _mm256_packs_epi32(lo, hi);
}

// Eight chroma bytes, each doubled, as sixteen 16-bit values minus 128.
inline __m256i widen_chroma(const std::uint8_t* samples) {
    const __m128i c = _mm_cvtepu8_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(samples)));
    const __m256i doubled = _mm256_set_m128i(_mm_unpackhi_epi16(c, c), _mm_unpacklo_epi16(c, c));
    return _mm256_sub_epi16(doubled, _mm256_set1_epi16(128));
}

void i420_row_to_rgba_avx2(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v, unsigned width,
                           std::uint8_t* rgba) {
    unsigned x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m256i luma = _mm256_sub_epi16(
            _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x))), _mm256_set1_epi16(16));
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
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(rgba + x * 4 + 32), _mm256_permute2x128_si256(lo, hi, 0x31));
    }
    i420_row_to_rgba_scalar(y + x, u + x / 2, v + x / 2, width - x, rgba + x * 4);
}

}  // namespace

const RowKernels kAvx2Kernels{bgra_rows_to_i420_avx2, i420_row_to_rgba_avx2};

}  // namespace norvale::yuv::detail
