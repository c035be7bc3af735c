// The software rasterizer's frame entry: one object per window that keeps
// the textures and a retained frame between frames and paints a frame's
// clipped meshes onto a 32-bit premultiplied pixel buffer, compositing over
// what it holds (it never clears it).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel-cizici/ui-yazilim/draw_mesh.hpp"
#include "qel-cizici/ui-yazilim/prepare_mesh.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/target_view.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"
#include "qel-cizici/ui-yazilim/tiled_frame.hpp"

namespace ui_yazilim {

struct CpuFeatures {
    bool sse41 = false;
    bool avx2 = false;
};

// This processor's, queried once per process.
CpuFeatures cpu_features();
// The fastest build the features allow; AVX2 without SSE4.1 counts as none.
SimdLevel simd_level_for(CpuFeatures features);

// What tests choose; the product takes the defaults.
struct RasterizerOptions {
    // The tiled parallel painter with its layer cache; off, every mesh is
    // drawn straight into the target, one after the other.
    bool parallel = true;
    // Off: the parallel painter empties its cache before every frame.
    bool reuse_layers = true;
    DrawFlags draw;
    // Forces a build instead of the processor's best.
    std::optional<SimdLevel> simd_level;
    // The parallel painter's steps go to the pool from this many pixels on
    // (0: always).
    std::size_t pool_threshold = pool_pixels;
};

class MeshRasterizer {
public:
    // With `swap_red_blue` the bytes in memory are B, G, R, A (the window
    // buffer's 0xAARRGGBB words); without, R, G, B, A.
    explicit MeshRasterizer(bool swap_red_blue) : MeshRasterizer(swap_red_blue, RasterizerOptions{}) {}
    MeshRasterizer(bool swap_red_blue, const RasterizerOptions& options);

    // Applies the delta's texture changes, draws every mesh in order inside
    // its clip (callbacks and empty meshes draw nothing), then frees the
    // delta's freed textures. The parallel path paints its retained frame
    // and then presents it onto `target` (`present_tiles`); it panics for
    // pixels per point that are not above 0.
    void paint(TargetView target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
               float pixels_per_point);
    // Composites the retained frame of the last parallel paint onto
    // `target`, in bands of 64 rows on the pool; nothing before the first.
    // Panics unless `target` has the size of that frame.
    void present_tiles(TargetView target) const { tiled_.present(target, simd_level_); }
    // For a target that still holds what the last `paint_changes` put
    // there (the window's own buffer, not cleared in between): paints like
    // `paint`, but fills with `background` (a pixel word in the target's
    // byte order) and presents again only the tiles that changed; every
    // tile after a size change or with `whole` (a target whose pixels were
    // lost). An unchanged frame then writes no pixel. The serial path
    // fills the whole target and draws every mesh. Returns the boxes of
    // the target that may have changed, for a presenter that shows only
    // those.
    std::vector<LayerBox> paint_changes(TargetView target, std::span<const ClippedPrimitive> primitives,
                                        const TexturesDelta& delta, float pixels_per_point, std::uint32_t background,
                                        bool whole = false);
    // For frames that paint nothing: the same texture steps, in this order.
    void apply_textures_delta(const TexturesDelta& delta) { textures_.apply(delta); }
    void free_textures(const TexturesDelta& delta) { textures_.free(delta); }

    SimdLevel simd_level() const { return simd_level_; }
    const TextureStore& textures() const { return textures_; }
    const TiledFrame& tiled_frame() const { return tiled_; }

private:
    void paint_tiled(const TargetView& target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                     float pixels_per_point);
    void paint_serial(TargetView target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                      float pixels_per_point);
    void paint_mesh(TargetView target, const Rect& clip, const Mesh& mesh, float pixels_per_point) const;

    bool swap_red_blue_;
    RasterizerOptions options_;
    SimdLevel simd_level_;
    TextureStore textures_;
    TiledFrame tiled_;
};

}  // namespace ui_yazilim
