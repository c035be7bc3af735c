// One primitive of a tiled frame as a layer of its own: the part of the
// frame it may touch, the content key that tells an unchanged primitive
// from a changed one, the layer it is drawn into and the frame tiles in
// which that layer left visible pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/layer_pool.hpp"
#include "qel-cizici/ui-yazilim/prepare_mesh.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"

namespace ui_yazilim {

// The tiles of a frame: 64 × 64 pixels, the last ones in a row or column
// smaller. A tile is named by one word, tx in the low 16 bits, ty above.
constexpr std::size_t tile_size = 64;

struct TileGrid {
    std::size_t tiles_x = 0;
    std::size_t tiles_y = 0;
    static TileGrid for_frame(std::size_t width, std::size_t height) {
        return {(width + tile_size - 1) / tile_size, (height + tile_size - 1) / tile_size};
    }
};

constexpr std::uint32_t tile_name(std::size_t tx, std::size_t ty) { return static_cast<std::uint32_t>(ty << 16 | tx); }

// A primitive's bounding box in target pixels cut to its clip (scaled to
// pixels; a NaN clip value leaves the box's) and to the frame. Cutting to
// the frame first keeps a mesh partly left of or above the frame where it
// is: the layer's origin and its drawing offset then agree.
struct ClippedBox {
    float min_x = 0;
    float min_y = 0;
    float max_x = 0;
    float max_y = 0;
};

ClippedBox clipped_box(const Bounds& bounds, const Rect& clip, float pixels_per_point, std::size_t frame_width,
                       std::size_t frame_height);

// The whole pixels of a clipped box, where the layer sits in the frame.
struct LayerBox {
    std::size_t x0 = 0;
    std::size_t y0 = 0;
    std::size_t width = 0;
    std::size_t height = 0;
};

// Layers wider or taller than this are not drawn.
constexpr std::size_t layer_size_limit = 8192;

// Nothing for an empty box or one past the size limit.
std::optional<LayerBox> layer_box(const ClippedBox& box);

// A 64-bit content key over everything that decides a primitive's layer:
// the clipped box (size and position), the texture (kind, number and
// generation) and, per index, the position, texture coordinate and colour
// of the vertex it names in the prepared mesh, then the index count. Equal
// keys are taken as equal layers, so the key is wide enough that a
// collision is never seen in practice.
std::uint64_t primitive_key(const PreparedMesh& mesh, const ClippedBox& box, std::uint32_t texture_generation);
// The key of the n-th (from 0) primitive of one frame with the same
// `key`: an identical translucent shape drawn twice is composited twice.
std::uint64_t occurrence_key(std::uint64_t key, std::uint32_t occurrence);

// The tiles, in row-major order, in which the layer holds a pixel that is
// not 0; tiles beyond `grid` are not listed.
std::vector<std::uint32_t> covered_tiles(std::span<const std::uint32_t> layer, const LayerBox& box, TileGrid grid);

struct Layer {
    PixelBuffer pixels;                // box.width × box.height, row by row
    std::vector<std::uint32_t> tiles;  // `covered_tiles` of the pixels
    LayerBox box;
};

// What drawing a layer needs besides the primitive; shared, read only,
// by the pool threads (the pool itself locks).
struct LayerPainter {
    const TextureStore& textures;
    SimdLevel level;
    DrawFlags flags;
    LayerPool& pool;
    TileGrid grid;
};

// The prepared mesh drawn alone into a zeroed layer of `box`: an image
// rectangle through the fast path, anything else by the draw loop, in
// layers past 4096 pixels in either direction with 2 fractional bits,
// otherwise with 8.
Layer paint_layer(const LayerPainter& painter, const PreparedMesh& mesh, const ClippedBox& clipped,
                  const LayerBox& box);

}  // namespace ui_yazilim
