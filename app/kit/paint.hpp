// The kit's painting on a toolkit draw list: strokes that vanish with a
// transparent colour, quarter-circle corners, a vertically graded rounded
// rectangle, a soft halo and coloured meshes. Colours are premultiplied.
#pragma once

#include <imgui.h>
#include <imgui_internal.h>

#include <cstdint>
#include <span>
#include <vector>

#include "app/kit/theme.hpp"

namespace norvale::kit {

// A stroke in a caller's colour: a fully transparent colour draws nothing.
Stroke stroke(float width, Colour colour);

void draw_line(ImDrawList& painter, ImVec2 from, ImVec2 to, Stroke s);
void draw_path(ImDrawList& painter, std::span<const ImVec2> points, bool closed, Stroke s);
void fill_convex(ImDrawList& painter, std::span<const ImVec2> points, Colour fill);
void draw_circle(ImDrawList& painter, ImVec2 centre, float radius, Stroke s);
void fill_circle(ImDrawList& painter, ImVec2 centre, float radius, Colour fill);

struct MeshVertex {
    ImVec2 position;
    Colour colour;
};
// Triangles by vertex index, three indices each.
void draw_mesh(ImDrawList& painter, std::span<const MeshVertex> vertices, std::span<const std::uint32_t> triangles);

// Appends a quarter circle of nine points from `start` (radians, towards
// positive y) in steps of π/16; a radius of 0 or less appends the centre
// alone, a sharp corner.
void arc_points(std::vector<ImVec2>& points, ImVec2 centre, float radius, float start);

// `rect` filled from `top` at its top edge to `bottom` at its bottom edge,
// with the top and bottom corners rounded by their own radii. A rectangle
// less than 1 high grades as if it were 1 high.
void fill_gradient_rounded_rect(ImDrawList& painter, ImRect rect, float top_radius, float bottom_radius, Colour top,
                                Colour bottom);

// Ten translucent white discs on one centre, the smallest brightest.
void draw_soft_halo(ImDrawList& painter, ImVec2 centre, float radius);

// 1 + (t − 1)³: fast at first, settling at 1.
float ease_out_cubic(float t);

}  // namespace norvale::kit
