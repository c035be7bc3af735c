// A frame's mesh as the draw loop takes it: in target pixels, colours in
// the rasterizer's byte order, every triangle turned the same way, and the
// size rule that picks its fixed-point precision.
#pragma once

#include <optional>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace ui_yazilim {

// A mesh's bounding box in pixels, widened by `prepare_mesh`.
struct Bounds {
    float min_x = 3.4028235e38F;
    float min_y = 3.4028235e38F;
    float max_x = -3.4028235e38F;
    float max_y = -3.4028235e38F;
};

// The mesh in target pixels: positions scaled, red and blue exchanged when
// asked, every triangle turned clockwise on the y-down screen; `bounds`
// grows to its positions (a NaN coordinate leaves it unchanged). Panics for
// an incomplete last triangle or an index outside the vertex list.
PreparedMesh prepare_mesh(const Mesh& mesh, float pixels_per_point, bool swap_red_blue, Bounds& bounds);

// The fractional bits a mesh of that pixel size is drawn with: 8 up to 4096
// pixels in both directions, 2 up to 8192; none past that (not drawn).
std::optional<int> fractional_bits_for(const Bounds& bounds);

}  // namespace ui_yazilim
