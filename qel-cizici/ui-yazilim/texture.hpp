// The rasterizer's copy of one texture and the sampler every textured
// drawing routine reads it through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace ui_yazilim {

struct Texture {
    // width × height texels, row by row, premultiplied, in the rasterizer's
    // byte order (red and blue exchanged when it swaps them).
    std::vector<std::uint32_t> pixels;
    std::size_t width = 0;
    std::size_t height = 0;
    float width_f = 0;
    float height_f = 0;
    // Only the magnification filter and the wrap are read; the minification
    // filter and the mipmap flag are kept as delivered.
    TextureOptions options;
    // Texel (0, 0): what every sample at uv (0, 0) returns, at one load.
    std::uint32_t corner_texel = 0;
    std::int32_t last_x = 0;
    std::int32_t last_y = 0;
};

// One texel value at (u, v), texel centres at integer + 0.5: uv (0, 0) is
// the corner texel whatever the wrap or filter; otherwise the coordinates
// wrap, then nearest picks one texel and linear blends four in f32.
std::uint32_t sample_texel(const Texture& texture, float u, float v);

}  // namespace ui_yazilim
