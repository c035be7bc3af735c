// The fast path for large images: a mesh whose image part is one untinted
// axis-aligned rectangle over a clamped texture (logos, pictures, the
// remote screen) is drawn by copying or interpolating whole texture rows
// through two tables, one of source columns and one of source rows, on the
// pool, instead of sampling and blending each pixel. It draws into a fresh
// layer only: its pixels replace the target's, which equals compositing
// over a layer that is still all zero.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/target_view.hpp"
#include "qel-cizici/ui-yazilim/texture.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"

namespace ui_yazilim {

// One destination column (or row): source texels `first` and `second`,
// the second weighted `weight` / 256 with 8-bit integer arithmetic.
struct SampleStep {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint32_t weight = 0;
    friend bool operator==(const SampleStep&, const SampleStep&) = default;
};

// How one axis of the rectangle maps onto the texture: its screen edges,
// the texture coordinates there and the texture's size along that axis.
struct SampleAxis {
    float screen_start = 0;
    float screen_end = 0;
    float coordinate_start = 0;
    float coordinate_end = 0;
    std::size_t size = 1;
};

// One step per destination index `begin` to `end` (exclusive), sampled at
// pixel centres: the nearest texel, or the two around it with the second's
// weight rounded to 1/256; indices clamped to the texture.
std::vector<SampleStep> sample_table(std::size_t begin, std::size_t end, const SampleAxis& axis, bool nearest);

// Whether every first index is the one before plus 1 (also for fewer than
// two steps): a row is then one run of texels.
bool is_contiguous_run(std::span<const SampleStep> columns);

// The rectangle of four corners (positions in target pixels before the
// offset) whose two triangles `indices` name them: false, drawing nothing,
// unless it covers at least 96 × 96 pixels, its corners lie on its box
// within 0.001 pixel with texture coordinates that agree per side, and the
// two triangles cover it in two halves. Otherwise true: the part inside
// `clip` and the target is drawn (nothing when there is none).
bool draw_quad_fast(const Texture& texture, TargetView target, const Rect& clip, std::span<const Vertex, 4> corners,
                    std::span<const std::uint32_t, 6> indices, float dx, float dy);

// With triangle shortcuts on, a mesh of at most 64 indices on a clamped
// user texture whose white triangles form one such rectangle: the
// rectangle drawn by `draw_quad_fast`, then the mesh's other triangles on
// top with 8 fractional bits. False, having drawn nothing, for any other
// mesh: the draw loop then draws it whole.
bool draw_image_quad(SimdLevel level, const TextureStore& textures, const MeshDraw& draw);

}  // namespace ui_yazilim
