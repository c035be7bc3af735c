// What the draw loop hands every triangle and rectangle kernel about one
// triangle: its clip, vertices and, on the constant paths, the constant
// texel, colour and their product.
#pragma once

#include <array>
#include <cstdint>

#include "qel-cizici/ui-yazilim/triangle_setup.hpp"

namespace ui_yazilim {

struct Box {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
};

struct TriangleParams {
    PixelClip clip;
    std::array<Attribute, 3> colors{};  // channel byte / 255, vertex 0, 1, 2
    Attribute texel_f{1, 1, 1, 1};      // the constant texel, byte / 255
    Attribute color_f{1, 1, 1, 1};      // the constant colour, byte / 255
    std::array<float, 6> positions{};   // x0, y0, x1, y1, x2, y2, offset applied
    std::array<float, 6> uvs{};
    Box bounds;
    std::uint32_t texel = 0xFFFFFFFFU;
    std::uint32_t color = 0xFFFFFFFFU;
    std::uint32_t solid = 0xFFFFFFFFU;  // texel × colour, rounded in f32
};

}  // namespace ui_yazilim
