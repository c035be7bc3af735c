#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "qel-cizici/panik.hpp"

namespace ui_yazilim {

CpuFeatures cpu_features() {
    static const CpuFeatures features{__builtin_cpu_supports("sse4.1") != 0, __builtin_cpu_supports("avx2") != 0};
    return features;
}

SimdLevel simd_level_for(CpuFeatures features) {
    if (!features.sse41) return SimdLevel::baseline;
    return features.avx2 ? SimdLevel::avx2 : SimdLevel::sse41;
}

MeshRasterizer::MeshRasterizer(bool swap_red_blue, const RasterizerOptions& options)
    : swap_red_blue_(swap_red_blue),
      options_(options),
      simd_level_(options.simd_level.value_or(simd_level_for(cpu_features()))),
      textures_(swap_red_blue),
      tiled_(options.pool_threshold) {}

void MeshRasterizer::paint(TargetView target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                           float pixels_per_point) {
    if (!options_.parallel) return paint_serial(target, primitives, delta, pixels_per_point);
    paint_tiled(target, primitives, delta, pixels_per_point);
    present_tiles(target);
}

std::vector<LayerBox> MeshRasterizer::paint_changes(TargetView target, std::span<const ClippedPrimitive> primitives,
                                                    const TexturesDelta& delta, float pixels_per_point,
                                                    std::uint32_t background, bool whole) {
    if (!options_.parallel) {
        std::fill_n(target.data, target.len, background);
        paint_serial(target, primitives, delta, pixels_per_point);
        return {{0, 0, target.width, target.height}};
    }
    paint_tiled(target, primitives, delta, pixels_per_point);
    return tiled_.present_changes(target, simd_level_, background, whole);
}

void MeshRasterizer::paint_tiled(const TargetView& target, std::span<const ClippedPrimitive> primitives,
                                 const TexturesDelta& delta, float pixels_per_point) {
    textures_.apply(delta);
    tiled_.paint({textures_, simd_level_, options_.draw, swap_red_blue_, options_.reuse_layers}, target.width,
                 target.height, primitives, pixels_per_point);
    textures_.free(delta);
}

void MeshRasterizer::paint_serial(TargetView target, std::span<const ClippedPrimitive> primitives,
                                  const TexturesDelta& delta, float pixels_per_point) {
    textures_.apply(delta);
    for (const ClippedPrimitive& primitive : primitives) {
        const Mesh* mesh = std::get_if<Mesh>(&primitive.primitive);
        if (mesh == nullptr || mesh->vertices.empty() || mesh->indices.empty()) continue;
        paint_mesh(target, primitive.clip, *mesh, pixels_per_point);
    }
    textures_.free(delta);
}

void MeshRasterizer::paint_mesh(TargetView target, const Rect& clip, const Mesh& mesh, float pixels_per_point) const {
    const Rect pixel_clip{clip.min_x * pixels_per_point, clip.min_y * pixels_per_point, clip.max_x * pixels_per_point,
                          clip.max_y * pixels_per_point};
    Bounds bounds;
    const PreparedMesh prepared = prepare_mesh(mesh, pixels_per_point, swap_red_blue_, bounds);
    const std::optional<int> bits = fractional_bits_for(bounds);
    if (!bits) return;
    draw_mesh(simd_level_, *bits, textures_,
              {.target = target,
               .clip = pixel_clip,
               .mesh = &prepared,
               .offset_x = 0,
               .offset_y = 0,
               .flags = options_.draw});
}

}  // namespace ui_yazilim
