// Drawing one prepared mesh into a target inside a clip rectangle: the
// triangle walk that sends each triangle, or each pair of triangles that
// forms an axis-aligned rectangle, to the cheapest kernel that draws its
// exact pixels. Every instruction-set build draws identical bytes.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/target_view.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"

namespace ui_yazilim {

// The instruction-set builds, in the order a processor can run them.
enum class SimdLevel : std::uint8_t { baseline = 0, sse41 = 1, avx2 = 2 };

// A mesh as the draw loop takes it: positions in target pixels, every
// triangle clockwise on the y-down screen.
struct PreparedMesh {
    TextureId texture;
    std::vector<std::uint32_t> indices;
    std::vector<Vertex> vertices;
};

struct DrawFlags {
    // Off: every triangle goes through the general rasterizer.
    bool triangle_shortcuts = true;
    // Two triangles that form an axis-aligned rectangle are filled as one
    // (only while `triangle_shortcuts` is on).
    bool merge_rect_pairs = true;
};

struct MeshDraw {
    TargetView target;
    Rect clip;  // in target pixels
    const PreparedMesh* mesh = nullptr;
    float offset_x = 0;  // added to every position first
    float offset_y = 0;
    DrawFlags flags;
};

// Draws nothing for an empty mesh, an empty clip or a texture that `textures`
// does not hold. `fractional_bits` is 2 or 8. Panics for an index outside
// the vertex list or an incomplete last triangle.
void draw_mesh(SimdLevel level, int fractional_bits, const TextureStore& textures, const MeshDraw& draw);

// Each target pixel becomes source over it: the compositing of a retained
// frame onto its window and of a cached layer into its frame. Panics unless
// both spans have the same length.
void composite(SimdLevel level, std::span<const std::uint32_t> source, std::span<std::uint32_t> target);

}  // namespace ui_yazilim
