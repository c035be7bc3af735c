#include "qel-cizici/ui-yazilim/texture.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"

namespace ui_yazilim {
namespace {

float wrapped(float t, Wrap wrap) {
    switch (wrap) {
        case Wrap::clamp_to_edge: return t;
        // A negative t keeps its negative fraction and clamps to texel 0.
        case Wrap::repeat: return t - std::trunc(t);
        // [0, 1) maps to itself, [1, 2) to [-1, 0), which clamps to texel 0.
        case Wrap::mirrored_repeat: {
            const float s = t / 2.0F + 0.5F;
            return 2.0F * ((s - std::trunc(s)) - 0.5F);
        }
    }
    return t;
}

std::int32_t clamped(std::int64_t i, std::int32_t last) {
    if (i < 0) return 0;
    return i > last ? last : static_cast<std::int32_t>(i);
}

// xi + 1, where an overflowing xi + 1 counts as below 0.
std::int32_t next_clamped(std::int32_t i, std::int32_t last) {
    const std::int64_t next = std::int64_t{i} + 1;
    return next > std::numeric_limits<std::int32_t>::max() ? 0 : clamped(next, last);
}

std::uint32_t texel_at(const Texture& texture, std::int32_t x, std::int32_t y) {
    const std::size_t index = static_cast<std::size_t>(y) * texture.width + static_cast<std::size_t>(x);
    if (index >= texture.pixels.size()) qel_cizici::panik("texel index outside its texture");
    return texture.pixels[index];
}

float clamped_unit(float s) {
    if (s > 1.0F) return 1.0F;
    return s > 0.0F ? s : 0.0F;
}

std::uint32_t bilinear(const std::array<std::uint32_t, 4>& texels, float fx, float fy) {
    // Weights of t00, t01, t10, t11 in that order.
    const std::array<float, 4> weights{(1.0F - fx) * (1.0F - fy), (1.0F - fx) * fy, fx * (1.0F - fy), fx * fy};
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        float s = 0.0F;
        for (std::size_t t = 0; t < 4; ++t) s += weights[t] * static_cast<float>(channel(texels[t], k)) / 255.0F;
        const float byte = clamped_unit(s) * 255.0F + 0.5F;
        out |= static_cast<std::uint32_t>(byte > 255.0F ? 255.0F : byte) << (8 * k);
    }
    return out;
}

}  // namespace

std::uint32_t sample_texel(const Texture& texture, float u, float v) {
    if (u == 0.0F && v == 0.0F) return texture.corner_texel;
    const float x = texture.width_f * wrapped(u, texture.options.wrap) - 0.5F;
    const float y = texture.height_f * wrapped(v, texture.options.wrap) - 0.5F;
    const std::int32_t xi = saturating_i32(std::floor(x));
    const std::int32_t yi = saturating_i32(std::floor(y));
    const std::int32_t x0 = clamped(xi, texture.last_x);
    const std::int32_t y0 = clamped(yi, texture.last_y);
    const std::uint32_t t00 = texel_at(texture, x0, y0);
    if (texture.options.magnification == Filter::nearest) return t00;
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    if (fx == 0.0F && fy == 0.0F) return t00;
    const std::int32_t x1 = next_clamped(xi, texture.last_x);
    const std::int32_t y1 = next_clamped(yi, texture.last_y);
    return bilinear({t00, texel_at(texture, x0, y1), texel_at(texture, x1, y0), texel_at(texture, x1, y1)}, fx, fy);
}

}  // namespace ui_yazilim
