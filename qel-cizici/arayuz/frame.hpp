// One frame of a window as every painter takes it: the clipped meshes of
// the UI (clip rectangles in points, u32 indices, premultiplied colours),
// the scale to pixels, the texture changes to make before and after
// painting, and the colour the window is cleared to. The same UI gives the
// same bytes.
#pragma once

#include <array>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace qel_cizici {

struct UiFrame {
    std::vector<ui_yazilim::ClippedPrimitive> primitives;
    float pixels_per_point = 1;
    ui_yazilim::TexturesDelta textures_delta;
    // Red, green, blue and alpha from 0 to 1, premultiplied.
    std::array<float, 4> clear_color{};
    friend bool operator==(const UiFrame&, const UiFrame&) = default;
};

}  // namespace qel_cizici
