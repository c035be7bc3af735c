// The retained frame of the parallel painter: a frame buffer in 64 × 64
// tiles and a cache of per-primitive layers. Each frame draws, on the
// oneTBB pool, only the primitives that no cached layer shows, then
// recomposites in paint order only the tiles that a new, vanished or
// reordered layer touches; presenting composites the covered tiles onto
// the window's buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <unordered_map>
#include <vector>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/layer_pool.hpp"
#include "qel-cizici/ui-yazilim/pixel_buffer.hpp"
#include "qel-cizici/ui-yazilim/pool_work.hpp"
#include "qel-cizici/ui-yazilim/primitive_layer.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/target_view.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"

namespace ui_yazilim {

// What the last frame did; tests and the benchmark read it.
struct TiledFrameReport {
    std::size_t drawn = 0;   // layers drawn anew
    std::size_t reused = 0;  // layers taken from the cache
    std::size_t removed = 0;
    std::size_t repainted_tiles = 0;
};

struct TiledPainting {
    const TextureStore& textures;
    SimdLevel level;
    DrawFlags flags;
    bool swap_red_blue;
    // Off: every frame starts from an empty cache, as after a resize.
    bool reuse_layers;
};

class TiledFrame {
public:
    // Each step goes to the pool only when it touches at least
    // `pool_threshold` pixels (pool_work.hpp).
    explicit TiledFrame(std::size_t pool_threshold = pool_pixels) : pool_threshold_(pool_threshold) {}

    // Draws the frame into the retained buffer only. Panics for a width or
    // height of 0 and for pixels per point that are not above 0.
    void paint(const TiledPainting& painting, std::size_t width, std::size_t height,
               std::span<const ClippedPrimitive> primitives, float pixels_per_point);
    // Composites the covered tiles onto `target`, which must have the size
    // of the last frame (a panic otherwise); nothing before the first frame.
    void present(TargetView target, SimdLevel level) const;
    // Onto a target that still holds what the last call put there: only
    // the tiles this frame repainted (all of them after a size change, or
    // with `whole`) are filled with `background` and, where covered,
    // composited again. The same size rule as `present`. Returns where the
    // target changed: per band of 64 rows the columns from its first
    // rewritten tile to its last, bands of equal columns as one box.
    std::vector<LayerBox> present_changes(TargetView target, SimdLevel level, std::uint32_t background,
                                          bool whole) const;

    const TiledFrameReport& last_report() const { return report_; }
    // Large layer buffers allocated since construction (the rest came from
    // the pool).
    std::size_t layer_allocations() const { return pool_.allocations(); }

private:
    struct Entry {
        Layer layer;
        std::size_t order = 0;  // paint order in the current frame
        bool seen = false;      // present in the current frame
        bool changed = false;   // drawn in the current frame
        bool moved = false;     // reused, but its paint order among the reused ones changed
    };
    struct KeyIsHash {
        std::size_t operator()(std::uint64_t key) const noexcept { return key; }
    };
    using Cache = std::unordered_map<std::uint64_t, Entry, KeyIsHash>;
    struct Plan;

    void start_frame(std::size_t width, std::size_t height, bool reuse_layers);
    std::vector<Plan> plans(const TiledPainting& painting, std::span<const ClippedPrimitive> primitives,
                            float pixels_per_point) const;
    void merge(const TiledPainting& painting, std::vector<Plan>& plans);
    void mark_moved(const std::vector<Entry*>& reused_in_order, const std::vector<std::size_t>& previous_orders);
    void mark_tiles();
    void remove_stale();
    void recomposite(SimdLevel level);
    void check_target(const TargetView& target) const;
    std::vector<LayerBox> changed_boxes(const std::function<bool(std::size_t, std::size_t)>& rewritten) const;

    std::size_t pool_threshold_;
    PixelBuffer pixels_;
    std::size_t width_ = 0;
    std::size_t height_ = 0;
    bool restarted_ = false;  // the last frame started from an empty frame and cache
    TileGrid grid_;
    std::vector<std::uint8_t> tile_flags_;
    Cache cache_;
    LayerPool pool_;
    TiledFrameReport report_;
};

}  // namespace ui_yazilim
