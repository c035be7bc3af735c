#include "qel-cizici/ui-yazilim/primitive_layer.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "qel-cizici/ui-yazilim/image_quad.hpp"
#include "qel-cizici/ui-yazilim/pool_work.hpp"

namespace ui_yazilim {
namespace {

// A 64-bit finaliser: every input bit reaches every output bit.
constexpr std::uint64_t mix64(std::uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    x *= 0xc4ceb9fe1a85ec53ULL;
    x ^= x >> 33;
    return x;
}

class KeyHash {
public:
    void feed(std::uint64_t value) { feed_mixed(mix64(value)); }
    void feed_mixed(std::uint64_t mixed) { h_ = (h_ ^ mixed) * 0x00000100000001b3ULL; }
    std::uint64_t value() const { return h_; }

private:
    std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

constexpr std::uint64_t pair_bits(float low, float high) {
    return std::uint64_t{std::bit_cast<std::uint32_t>(low)} | std::uint64_t{std::bit_cast<std::uint32_t>(high)} << 32;
}

// Position, texture coordinate and colour each mixed on their own and
// turned apart, so exchanging two of them changes the value.
std::uint64_t vertex_value(const Vertex& v) {
    return mix64(pair_bits(v.x, v.y)) ^ std::rotl(mix64(pair_bits(v.u, v.v)), 21) ^
           std::rotl(mix64(std::bit_cast<std::uint32_t>(v.color)), 42);
}

// The scaled clip's value where it is a number, else the box's.
float cut_min(float box, float clip) { return clip == clip ? std::max(box, clip) : box; }
float cut_max(float box, float clip) { return clip == clip ? std::min(box, clip) : box; }

float within(float v, std::size_t high) { return std::clamp(v, 0.0F, static_cast<float>(high)); }

bool layer_pixels_in(std::span<const std::uint32_t> layer, const LayerBox& box, std::size_t tx, std::size_t ty) {
    const std::size_t x_begin = std::max(tx * tile_size, box.x0) - box.x0;
    const std::size_t x_end = std::min(tx * tile_size + tile_size, box.x0 + box.width) - box.x0;
    const std::size_t y_begin = std::max(ty * tile_size, box.y0) - box.y0;
    const std::size_t y_end = std::min(ty * tile_size + tile_size, box.y0 + box.height) - box.y0;
    for (std::size_t y = y_begin; y < y_end; ++y) {
        const auto row = layer.subspan(y * box.width + x_begin, x_end - x_begin);
        if (std::ranges::any_of(row, [](std::uint32_t p) { return p != 0; })) return true;
    }
    return false;
}

// The clipped box in the layer's pixels, as the frame's clip would cut it:
// a box that starts more than half a pixel into its first pixel keeps its
// last row and column.
Rect in_layer(const ClippedBox& clipped, const LayerBox& box) {
    const auto x0 = static_cast<float>(box.x0);
    const auto y0 = static_cast<float>(box.y0);
    return {clipped.min_x - x0, clipped.min_y - y0, clipped.max_x - x0, clipped.max_y - y0};
}

}  // namespace

ClippedBox clipped_box(const Bounds& bounds, const Rect& clip, float pixels_per_point, std::size_t frame_width,
                       std::size_t frame_height) {
    return {within(cut_min(bounds.min_x, clip.min_x * pixels_per_point), frame_width),
            within(cut_min(bounds.min_y, clip.min_y * pixels_per_point), frame_height),
            within(cut_max(bounds.max_x, clip.max_x * pixels_per_point), frame_width),
            within(cut_max(bounds.max_y, clip.max_y * pixels_per_point), frame_height)};
}

std::optional<LayerBox> layer_box(const ClippedBox& box) {
    // Inside the frame, so every value is a non-negative number.
    const auto x0 = static_cast<std::size_t>(std::floor(box.min_x));
    const auto y0 = static_cast<std::size_t>(std::floor(box.min_y));
    const auto x1 = static_cast<std::size_t>(std::ceil(box.max_x));
    const auto y1 = static_cast<std::size_t>(std::ceil(box.max_y));
    if (x1 <= x0 || y1 <= y0 || x1 - x0 > layer_size_limit || y1 - y0 > layer_size_limit) return std::nullopt;
    return LayerBox{x0, y0, x1 - x0, y1 - y0};
}

std::uint64_t primitive_key(const PreparedMesh& mesh, const ClippedBox& box, std::uint32_t texture_generation) {
    KeyHash key;
    key.feed(pair_bits((box.max_x - box.min_x) + 0.5F, (box.max_y - box.min_y) + 0.5F));
    key.feed(pair_bits(box.min_x, box.min_y));
    key.feed(static_cast<std::uint64_t>(mesh.texture.kind));
    key.feed(mesh.texture.number);
    key.feed(texture_generation);
    std::vector<std::uint64_t> values(mesh.vertices.size());
    std::ranges::transform(mesh.vertices, values.begin(), vertex_value);
    for (const std::uint32_t index : mesh.indices) key.feed_mixed(values[index]);
    key.feed(mesh.indices.size());
    return key.value();
}

std::uint64_t occurrence_key(std::uint64_t key, std::uint32_t occurrence) {
    KeyHash h;
    h.feed_mixed(key);
    h.feed(occurrence);
    return h.value();
}

std::vector<std::uint32_t> covered_tiles(std::span<const std::uint32_t> layer, const LayerBox& box, TileGrid grid) {
    const std::size_t ty_begin = box.y0 / tile_size;
    const std::size_t ty_end =
        std::max(std::min((box.y0 + box.height + tile_size - 1) / tile_size, grid.tiles_y), ty_begin);
    const std::size_t tx_end = std::min((box.x0 + box.width + tile_size - 1) / tile_size, grid.tiles_x);
    std::vector<std::vector<std::uint32_t>> rows(ty_end - ty_begin);
    const auto scan_row = [&](std::size_t ty) {
        for (std::size_t tx = box.x0 / tile_size; tx < tx_end; ++tx)
            if (layer_pixels_in(layer, box, tx, ty)) rows[ty - ty_begin].push_back(tile_name(tx, ty));
    };
    // A large layer's tile rows are scanned on the pool.
    run_pieces(layer.size(), pool_pixels, {ty_begin, ty_end}, [&](std::size_t begin, std::size_t end) {
        for (std::size_t ty = begin; ty < end; ++ty) scan_row(ty);
    });
    std::vector<std::uint32_t> tiles;
    tiles.reserve(64);
    for (const auto& row : rows) tiles.insert(tiles.end(), row.begin(), row.end());
    return tiles;
}

Layer paint_layer(const LayerPainter& painter, const PreparedMesh& mesh, const ClippedBox& clipped,
                  const LayerBox& box) {
    Layer layer{painter.pool.take_zeroed(box.width * box.height), {}, box};
    const MeshDraw draw{.target = TargetView::of(layer.pixels.data(), layer.pixels.size(), box.width, box.height),
                        .clip = in_layer(clipped, box),
                        .mesh = &mesh,
                        .offset_x = -static_cast<float>(box.x0),
                        .offset_y = -static_cast<float>(box.y0),
                        .flags = painter.flags};
    const bool coarse = box.width > layer_size_limit / 2 || box.height > layer_size_limit / 2;
    if (!draw_image_quad(painter.level, painter.textures, draw))
        draw_mesh(painter.level, coarse ? 2 : 8, painter.textures, draw);
    layer.tiles = covered_tiles(layer.pixels.pixels(), box, painter.grid);
    return layer;
}

}  // namespace ui_yazilim
