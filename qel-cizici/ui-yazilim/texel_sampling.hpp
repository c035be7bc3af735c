// The texel sampler's steps, inline, for `sample_texel` and for the draw
// loops, which sample whole runs of pixels: a rectangle's row keeps one v,
// so its row of texels is found once per row instead of once per pixel.
// The four channels of a linear sample are blended at once in one SSE2
// register (every x86-64 has it), by the scalar rule's own f32 operations
// in its own order, so every build gives its bytes.
//
// Like pixel.hpp, each instruction-set build gets its own copies through
// the namespace UI_YAZILIM_ISA.
#pragma once

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <limits>

#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/texture.hpp"

namespace ui_yazilim {

// Defined once, with the code every processor runs.
[[noreturn]] void texel_outside_texture();

inline namespace UI_YAZILIM_ISA {

inline float wrapped(float t, Wrap wrap) {
    switch (wrap) {
        case Wrap::clamp_to_edge: return t;
        // A negative t keeps its negative fraction and clamps to texel 0.
        case Wrap::repeat: return t - __builtin_truncf(t);
        // [0, 1) maps to itself, [1, 2) to [-1, 0), which clamps to texel 0.
        case Wrap::mirrored_repeat: {
            const float s = t / 2.0F + 0.5F;
            return 2.0F * ((s - __builtin_truncf(s)) - 0.5F);
        }
    }
    return t;
}

inline std::int32_t clamped(std::int64_t i, std::int32_t last) {
    if (i < 0) return 0;
    return i > last ? last : static_cast<std::int32_t>(i);
}

// Where one coordinate falls along its axis, texel centres at integer + 0.5.
struct TexelAxis {
    std::int32_t below;  // floor(size × t − 0.5), saturating
    std::int32_t first;  // `below` clamped to the texture
    float fraction;      // of the way from `below` to the next texel
};

inline TexelAxis texel_axis(float t, Wrap wrap, float size, std::int32_t last) {
    const float position = size * wrapped(t, wrap) - 0.5F;
    const std::int32_t below = saturating_i32(__builtin_floorf(position));
    return {below, clamped(below, last), position - static_cast<float>(below)};
}

// The texel after `below`, clamped; an overflowing below + 1 counts as
// below 0.
inline std::int32_t next_texel(std::int32_t below, std::int32_t last) {
    const std::int64_t next = std::int64_t{below} + 1;
    return next > std::numeric_limits<std::int32_t>::max() ? 0 : clamped(next, last);
}

// A texel row of the texture, checked.
inline const std::uint32_t* texel_row(const Texture& texture, std::int32_t y) {
    const auto row = static_cast<std::size_t>(y);
    if (row >= texture.height || texture.pixels.size() < (row + 1) * texture.width) texel_outside_texture();
    return texture.pixels.data() + row * texture.width;
}

inline std::uint32_t texel_in(const Texture& texture, const std::uint32_t* row, std::int32_t x) {
    if (static_cast<std::size_t>(x) >= texture.width) texel_outside_texture();
    return row[x];
}

// The four channels of a texel as f32 lanes.
inline __m128 channels_f32(std::uint32_t texel) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i bytes = _mm_cvtsi32_si128(static_cast<int>(texel));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
}

// Per channel s = w00 × c00 / 255 + w01 × c01 / 255 + w10 × c10 / 255 +
// w11 × c11 / 255 in f32, in that order, clamped to [0, 1]; the byte is
// trunc(min(s × 255 + 0.5, 255)).
inline std::uint32_t bilinear(std::uint32_t t00, std::uint32_t t01, std::uint32_t t10, std::uint32_t t11, float fx,
                              float fy) {
    const __m128 full = _mm_set1_ps(255.0F);
    const auto term = [&](std::uint32_t texel, float weight) {
        return _mm_div_ps(_mm_mul_ps(_mm_set1_ps(weight), channels_f32(texel)), full);
    };
    const __m128 s =
        _mm_add_ps(_mm_add_ps(_mm_add_ps(term(t00, (1.0F - fx) * (1.0F - fy)), term(t01, (1.0F - fx) * fy)),
                              term(t10, fx * (1.0F - fy))),
                   term(t11, fx * fy));
    // A NaN sum compares false both times and gives 0, as the scalar rule.
    const __m128 one = _mm_set1_ps(1.0F);
    const __m128 above = _mm_cmpgt_ps(s, one);
    const __m128 positive = _mm_and_ps(_mm_cmpgt_ps(s, _mm_setzero_ps()), s);
    const __m128 unit_s = _mm_or_ps(_mm_and_ps(above, one), _mm_andnot_ps(above, positive));
    const __m128 byte = _mm_min_ps(_mm_add_ps(_mm_mul_ps(unit_s, full), _mm_set1_ps(0.5F)), full);
    const __m128i words = _mm_cvttps_epi32(byte);
    const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(words, words), _mm_setzero_si128());
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(packed));
}

// One row of the texture seen at one v: the rows the sampler reads there.
struct TexelRows {
    const Texture* texture;
    TexelAxis y;
    const std::uint32_t* first;
    const std::uint32_t* second;  // linear filtering only
};

inline TexelRows texel_rows(const Texture& texture, float v) {
    const TexelAxis y = texel_axis(v, texture.options.wrap, texture.height_f, texture.last_y);
    const std::uint32_t* first = texel_row(texture, y.first);
    const bool linear = texture.options.magnification == Filter::linear;
    return {&texture, y, first, linear ? texel_row(texture, next_texel(y.below, texture.last_y)) : first};
}

// The sample at (u, v) for the v of `rows`; uv (0, 0) is the corner texel.
inline std::uint32_t sample_in_rows(const TexelRows& rows, float u, float v) {
    const Texture& texture = *rows.texture;
    if (u == 0.0F && v == 0.0F) return texture.corner_texel;
    const TexelAxis x = texel_axis(u, texture.options.wrap, texture.width_f, texture.last_x);
    const std::uint32_t t00 = texel_in(texture, rows.first, x.first);
    if (texture.options.magnification == Filter::nearest) return t00;
    if (x.fraction == 0.0F && rows.y.fraction == 0.0F) return t00;
    const std::int32_t x1 = next_texel(x.below, texture.last_x);
    return bilinear(t00, texel_in(texture, rows.second, x.first), texel_in(texture, rows.first, x1),
                    texel_in(texture, rows.second, x1), x.fraction, rows.y.fraction);
}

inline std::uint32_t sample_at(const Texture& texture, float u, float v) {
    if (u == 0.0F && v == 0.0F) return texture.corner_texel;
    return sample_in_rows(texel_rows(texture, v), u, v);
}

}  // namespace UI_YAZILIM_ISA
}  // namespace ui_yazilim
