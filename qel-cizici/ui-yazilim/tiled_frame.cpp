#include "qel-cizici/ui-yazilim/tiled_frame.hpp"

#include <algorithm>
#include <variant>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pool_work.hpp"

namespace ui_yazilim {
namespace {

constexpr std::uint8_t repaint_flag = 1;  // cleared and recomposited this frame
constexpr std::uint8_t covered_flag = 2;  // some layer has visible pixels here: presented

std::size_t tile_index(std::uint32_t tile, const TileGrid& grid) {
    return (tile >> 16) * grid.tiles_x + (tile & 0xFFFFU);
}

// The pixels of tile (tx, ty) that also lie in `box`, end exclusive.
struct Cut {
    std::size_t x0, y0, x1, y1;
};

Cut tile_cut(std::size_t tx, std::size_t ty, const LayerBox& box) {
    return {std::max(tx * tile_size, box.x0), std::max(ty * tile_size, box.y0),
            std::min(tx * tile_size + tile_size, box.x0 + box.width),
            std::min(ty * tile_size + tile_size, box.y0 + box.height)};
}

// Rows of `source` (a box of the frame) composited over the same rows of
// `frame` (`width` pixels wide) inside the cut.
void composite_cut(SimdLevel level, std::span<const std::uint32_t> source, const LayerBox& box,
                   std::span<std::uint32_t> frame, std::size_t width, const Cut& cut) {
    if (cut.x1 <= cut.x0) return;
    const std::size_t n = cut.x1 - cut.x0;
    for (std::size_t y = cut.y0; y < cut.y1; ++y)
        composite(level, source.subspan((y - box.y0) * box.width + (cut.x0 - box.x0), n),
                  frame.subspan(y * width + cut.x0, n));
}

// Every tile, a band of 64 rows per pool task, so no two tasks share a row;
// on the pool only when `tiles` of them are worked on.
template <class Tile>
void for_each_tile(const TileGrid& grid, std::size_t tiles, std::size_t pool_threshold, const Tile& tile) {
    run_pieces(tiles * tile_size * tile_size, pool_threshold, {0, grid.tiles_y},
               [&](std::size_t begin, std::size_t end) {
                   for (std::size_t ty = begin; ty < end; ++ty)
                       for (std::size_t tx = 0; tx < grid.tiles_x; ++tx) tile(tx, ty);
               });
}

std::size_t tiles_with(std::span<const std::uint8_t> tile_flags, std::uint8_t flag) {
    return static_cast<std::size_t>(
        std::ranges::count_if(tile_flags, [&](std::uint8_t flags) { return (flags & flag) != 0; }));
}

void fill_cut(std::span<std::uint32_t> frame, std::size_t width, const Cut& cut, std::uint32_t value) {
    for (std::size_t y = cut.y0; y < cut.y1; ++y)
        std::fill_n(frame.begin() + static_cast<std::ptrdiff_t>(y * width + cut.x0), cut.x1 - cut.x0, value);
}

// Over a cleared tile: source over 0 is the source itself.
void copy_cut(std::span<const std::uint32_t> source, const LayerBox& box, std::span<std::uint32_t> frame,
              std::size_t width, const Cut& cut) {
    if (cut.x1 <= cut.x0) return;
    for (std::size_t y = cut.y0; y < cut.y1; ++y)
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>((y - box.y0) * box.width + (cut.x0 - box.x0)),
                    cut.x1 - cut.x0, frame.begin() + static_cast<std::ptrdiff_t>(y * width + cut.x0));
}

}  // namespace

// One primitive between its preparation on the pool and the merge.
struct TiledFrame::Plan {
    bool drawn = false;
    PreparedMesh mesh;
    ClippedBox clipped;
    LayerBox box;
    std::uint64_t key = 0;
};

void TiledFrame::paint(const TiledPainting& painting, std::size_t width, std::size_t height,
                       std::span<const ClippedPrimitive> primitives, float pixels_per_point) {
    if (width == 0) qel_cizici::panik("assertion failed: width > 0");
    if (height == 0) qel_cizici::panik("assertion failed: height > 0");
    if (!(pixels_per_point > 0.0F)) qel_cizici::panik("assertion failed: pixels_per_point > 0.0");
    const bool reset = width != width_ || height != height_ || !painting.reuse_layers;
    start_frame(width, height, painting.reuse_layers);
    std::vector<Plan> planned = plans(painting, primitives, pixels_per_point);
    merge(painting, planned);
    mark_tiles();
    remove_stale();
    const bool moved = std::ranges::any_of(cache_, [](const auto& entry) { return entry.second.moved; });
    if (report_.drawn > 0 || report_.removed > 0 || reset || moved) recomposite(painting.level);
}

void TiledFrame::start_frame(std::size_t width, std::size_t height, bool reuse_layers) {
    report_ = {};
    restarted_ = width != width_ || height != height_ || !reuse_layers;
    if (restarted_) {
        pixels_.resize_zeroed(width * height);
        width_ = width;
        height_ = height;
        grid_ = TileGrid::for_frame(width, height);
        // A layer drawn for another size may have been cut by the old frame.
        cache_.clear();
        return;
    }
    for (auto& [key, entry] : cache_) {
        entry.seen = false;
        entry.moved = false;
    }
}

std::vector<TiledFrame::Plan> TiledFrame::plans(const TiledPainting& painting,
                                                std::span<const ClippedPrimitive> primitives,
                                                float pixels_per_point) const {
    std::vector<Plan> planned(primitives.size());
    const auto plan_one = [&](std::size_t i) {
        const Mesh* mesh = std::get_if<Mesh>(&primitives[i].primitive);
        if (mesh == nullptr || mesh->vertices.empty() || mesh->indices.empty()) return;
        Plan& plan = planned[i];
        Bounds bounds;
        plan.mesh = prepare_mesh(*mesh, pixels_per_point, painting.swap_red_blue, bounds);
        plan.clipped = clipped_box(bounds, primitives[i].clip, pixels_per_point, width_, height_);
        const std::optional<LayerBox> box = layer_box(plan.clipped);
        if (!box) return;
        plan.box = *box;
        plan.key = primitive_key(plan.mesh, plan.clipped, painting.textures.generation(plan.mesh.texture));
        plan.drawn = true;
    };
    std::size_t indices = 0;
    for (const ClippedPrimitive& primitive : primitives)
        if (const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive)) indices += mesh->indices.size();
    run_pieces(indices * pixels_per_index, pool_threshold_, {0, primitives.size()},
               [&](std::size_t begin, std::size_t end) {
                   for (std::size_t i = begin; i < end; ++i) plan_one(i);
               });
    return planned;
}

void TiledFrame::merge(const TiledPainting& painting, std::vector<Plan>& planned) {
    std::unordered_map<std::uint64_t, std::uint32_t, KeyIsHash> occurrences;
    std::vector<std::size_t> to_draw;
    std::vector<Entry*> reused;
    std::vector<std::size_t> previous_orders;
    for (std::size_t i = 0; i < planned.size(); ++i) {
        Plan& plan = planned[i];
        if (!plan.drawn) continue;
        plan.key = occurrence_key(plan.key, occurrences[plan.key]++);
        const auto found = cache_.find(plan.key);
        if (found == cache_.end()) {
            to_draw.push_back(i);
            continue;
        }
        Entry& entry = found->second;
        previous_orders.push_back(entry.order);
        entry.order = i;
        entry.seen = true;
        entry.changed = false;
        reused.push_back(&entry);
    }
    std::vector<Layer> layers(to_draw.size());
    const LayerPainter painter{painting.textures, painting.level, painting.flags, pool_, grid_};
    std::size_t pixels = 0;
    for (const std::size_t i : to_draw) pixels += planned[i].box.width * planned[i].box.height;
    run_pieces(pixels, pool_threshold_, {0, to_draw.size()}, [&](std::size_t begin, std::size_t end) {
        for (std::size_t k = begin; k < end; ++k) {
            const Plan& plan = planned[to_draw[k]];
            layers[k] = paint_layer(painter, plan.mesh, plan.clipped, plan.box);
        }
    });
    for (std::size_t k = 0; k < to_draw.size(); ++k)
        cache_.insert_or_assign(planned[to_draw[k]].key, Entry{std::move(layers[k]), to_draw[k], true, true, false});
    mark_moved(reused, previous_orders);
    report_.drawn = to_draw.size();
    report_.reused = reused.size();
}

// A reused layer whose rank among the reused ones differs from the last
// frame's changed places with another reused layer (a window brought to
// the front); of any two that changed places at least one has a new rank,
// so repainting their tiles composites every overlap in the new order.
void TiledFrame::mark_moved(const std::vector<Entry*>& reused_in_order,
                            const std::vector<std::size_t>& previous_orders) {
    std::vector<std::size_t> by_previous_rank = previous_orders;
    std::ranges::sort(by_previous_rank);
    for (std::size_t rank = 0; rank < reused_in_order.size(); ++rank)
        reused_in_order[rank]->moved = previous_orders[rank] != by_previous_rank[rank];
}

void TiledFrame::mark_tiles() {
    tile_flags_.assign(grid_.tiles_x * grid_.tiles_y, 0);
    for (const auto& [key, entry] : cache_) {
        const std::uint8_t flags = covered_flag | (!entry.seen || entry.changed || entry.moved ? repaint_flag : 0);
        for (const std::uint32_t tile : entry.layer.tiles) {
            const std::size_t index = tile_index(tile, grid_);
            if (index >= tile_flags_.size()) qel_cizici::panik("layer tile outside the frame");
            tile_flags_[index] |= flags;
        }
    }
}

void TiledFrame::remove_stale() {
    for (auto it = cache_.begin(); it != cache_.end();) {
        if (it->second.seen) {
            ++it;
            continue;
        }
        pool_.give_back(std::move(it->second.layer.pixels));
        it = cache_.erase(it);
        ++report_.removed;
    }
}

void TiledFrame::recomposite(SimdLevel level) {
    std::vector<const Entry*> entries;
    entries.reserve(cache_.size());
    for (const auto& [key, entry] : cache_) entries.push_back(&entry);
    std::ranges::stable_sort(entries, {}, &Entry::order);
    // Per tile to repaint, the layers that show in it, in paint order.
    std::vector<std::size_t> first(tile_flags_.size() + 1, 0);
    for (const Entry* entry : entries)
        for (const std::uint32_t tile : entry->layer.tiles)
            if ((tile_flags_[tile_index(tile, grid_)] & repaint_flag) != 0) ++first[tile_index(tile, grid_) + 1];
    for (std::size_t t = 0; t < tile_flags_.size(); ++t) first[t + 1] += first[t];
    std::vector<const Entry*> showing(first.back());
    std::vector<std::size_t> filled(first.begin(), first.end() - 1);
    for (const Entry* entry : entries)
        for (const std::uint32_t tile : entry->layer.tiles)
            if (const std::size_t t = tile_index(tile, grid_); (tile_flags_[t] & repaint_flag) != 0)
                showing[filled[t]++] = entry;
    report_.repainted_tiles = tiles_with(tile_flags_, repaint_flag);
    const LayerBox frame{0, 0, width_, height_};
    for_each_tile(grid_, report_.repainted_tiles, pool_threshold_, [&](std::size_t tx, std::size_t ty) {
        const std::size_t t = ty * grid_.tiles_x + tx;
        if ((tile_flags_[t] & repaint_flag) == 0) return;
        fill_cut(pixels_.pixels(), width_, tile_cut(tx, ty, frame), 0);
        for (std::size_t k = first[t]; k < first[t + 1]; ++k) {
            const Layer& layer = showing[k]->layer;
            const Cut cut = tile_cut(tx, ty, layer.box);
            if (k == first[t]) copy_cut(layer.pixels.pixels(), layer.box, pixels_.pixels(), width_, cut);
            else composite_cut(level, layer.pixels.pixels(), layer.box, pixels_.pixels(), width_, cut);
        }
    });
}

void TiledFrame::check_target(const TargetView& target) const {
    if (pixels_.size() != width_ * height_) qel_cizici::panik("frame buffer is not width × height pixels");
    if (target.len != pixels_.size() || target.width != width_)
        qel_cizici::panik("target is not the size of the painted frame");
}

void TiledFrame::present(TargetView target, SimdLevel level) const {
    if (pixels_.empty()) return;
    check_target(target);
    const std::span<std::uint32_t> into(target.data, target.len);
    const LayerBox frame{0, 0, width_, height_};
    for_each_tile(grid_, tiles_with(tile_flags_, covered_flag), pool_threshold_, [&](std::size_t tx, std::size_t ty) {
        if ((tile_flags_[ty * grid_.tiles_x + tx] & covered_flag) != 0)
            composite_cut(level, pixels_.pixels(), frame, into, width_, tile_cut(tx, ty, frame));
    });
}

std::vector<LayerBox> TiledFrame::present_changes(TargetView target, SimdLevel level, std::uint32_t background,
                                                  bool whole) const {
    if (pixels_.empty()) return {};
    check_target(target);
    const std::span<std::uint32_t> into(target.data, target.len);
    const LayerBox frame{0, 0, width_, height_};
    const bool every_tile = whole || restarted_;
    const auto rewritten = [&](std::size_t tx, std::size_t ty) {
        return every_tile || (tile_flags_[ty * grid_.tiles_x + tx] & repaint_flag) != 0;
    };
    const std::size_t tiles = every_tile ? tile_flags_.size() : tiles_with(tile_flags_, repaint_flag);
    for_each_tile(grid_, tiles, pool_threshold_, [&](std::size_t tx, std::size_t ty) {
        if (!rewritten(tx, ty)) return;
        const Cut cut = tile_cut(tx, ty, frame);
        fill_cut(into, width_, cut, background);
        if ((tile_flags_[ty * grid_.tiles_x + tx] & covered_flag) != 0)
            composite_cut(level, pixels_.pixels(), frame, into, width_, cut);
    });
    return changed_boxes(rewritten);
}

std::vector<LayerBox> TiledFrame::changed_boxes(const std::function<bool(std::size_t, std::size_t)>& rewritten) const {
    std::vector<LayerBox> boxes;
    for (std::size_t ty = 0; ty < grid_.tiles_y; ++ty) {
        std::size_t first = grid_.tiles_x;
        std::size_t last = 0;
        for (std::size_t tx = 0; tx < grid_.tiles_x; ++tx)
            if (rewritten(tx, ty)) {
                first = std::min(first, tx);
                last = tx;
            }
        if (first == grid_.tiles_x) continue;
        const Cut cut = tile_cut(first, ty, {0, 0, width_, height_});
        const LayerBox band{cut.x0, cut.y0, tile_cut(last, ty, {0, 0, width_, height_}).x1 - cut.x0, cut.y1 - cut.y0};
        if (!boxes.empty() && boxes.back().x0 == band.x0 && boxes.back().width == band.width &&
            boxes.back().y0 + boxes.back().height == band.y0)
            boxes.back().height += band.height;
        else boxes.push_back(band);
    }
    return boxes;
}

}  // namespace ui_yazilim
