// Pixel arithmetic shared by every drawing routine: the premultiplied
// source-over rule with exact rounding, tinting, and the float-to-integer
// conversions the rasterizer relies on (saturating, NaN giving 0: a plain
// cast of NaN or of an out-of-range float is undefined).
//
// Pixels are 32-bit words whose byte k is channel k (byte 3 is alpha), all
// premultiplied. Every rule here treats the four bytes alike, so it holds
// for either byte order of the colour channels.
//
// Each instruction-set build of the draw loop includes this header; the
// namespace named by UI_YAZILIM_ISA keeps each build's copies of these
// inline functions apart, so the linker can never hand a baseline caller an
// AVX2 copy.
#pragma once

#include <cstdint>
#include <limits>

#include "qel-cizici/ui-yazilim/primitives.hpp"

#ifndef UI_YAZILIM_ISA
#define UI_YAZILIM_ISA baseline
#endif

namespace ui_yazilim {
inline namespace UI_YAZILIM_ISA {

constexpr std::uint32_t channel(std::uint32_t pixel, int k) { return (pixel >> (8 * k)) & 0xFFU; }
constexpr std::uint32_t alpha(std::uint32_t pixel) { return pixel >> 24; }

// Each byte min(255, src + div255(dst × (255 − src alpha))): a = 255 gives
// src, a = 0 the saturating sum of both.
constexpr std::uint32_t premul_over(std::uint32_t src, std::uint32_t dst) {
    const std::uint32_t a = alpha(src);
    if (a == 255) return src;
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        const std::uint32_t sum = channel(src, k) + div255(channel(dst, k) * (255 - a));
        out |= (sum > 255 ? 255 : sum) << (8 * k);
    }
    return out;
}

// Each byte div255(texel × colour).
constexpr std::uint32_t tint(std::uint32_t texel, std::uint32_t colour) {
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) out |= div255(channel(texel, k) * channel(colour, k)) << (8 * k);
    return out;
}

constexpr std::uint32_t swap_red_blue(std::uint32_t pixel) {
    return (pixel & 0xFF00FF00U) | ((pixel >> 16) & 0xFFU) | ((pixel & 0xFFU) << 16);
}

// x / 255 for a channel byte, as the interpolating paths read colours.
constexpr float unit(std::uint32_t byte) { return static_cast<float>(byte) / 255.0F; }

// trunc(v) as i64, saturating at the range, NaN giving 0.
inline std::int64_t saturating_i64(float v) {
    if (v != v) return 0;
    if (v >= 0x1p63F) return std::numeric_limits<std::int64_t>::max();
    if (v < -0x1p63F) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// trunc(v) as i32, saturating at the range, NaN giving 0.
inline std::int32_t saturating_i32(float v) {
    if (v != v) return 0;
    if (v >= 0x1p31F) return std::numeric_limits<std::int32_t>::max();
    if (v < -0x1p31F) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// trunc(v) as u64, saturating: negative values and NaN give 0.
inline std::uint64_t saturating_u64(float v) {
    if (!(v > 0.0F)) return 0;
    if (v >= 0x1p64F) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// The smaller and larger of two floats where a NaN operand yields the other.
inline float min_ignoring_nan(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return b < a ? b : a;
}
inline float max_ignoring_nan(float a, float b) {
    if (b != b) return a;
    if (a != a) return b;
    return b > a ? b : a;
}

}  // namespace UI_YAZILIM_ISA
}  // namespace ui_yazilim
