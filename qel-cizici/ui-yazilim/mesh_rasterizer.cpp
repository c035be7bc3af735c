#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"

#include <utility>
#include <variant>

#include "qel-cizici/panik.hpp"

namespace ui_yazilim {
namespace {

// A mesh wider or taller than this many pixels is not drawn; past
// `fine_limit` it is drawn with 2 fractional bits instead of 8, which keeps
// the edge products inside 64 bits.
constexpr float coarse_limit = 8192.0F;
constexpr float fine_limit = 4096.0F;

Vertex prepared_vertex(Vertex v, float pixels_per_point, bool swap_red_blue, Bounds& bounds) {
    v.x *= pixels_per_point;
    v.y *= pixels_per_point;
    if (swap_red_blue) std::swap(v.color.r, v.color.b);
    // Comparisons with NaN are false, so a NaN coordinate moves no bound.
    if (v.x < bounds.min_x) bounds.min_x = v.x;
    if (v.y < bounds.min_y) bounds.min_y = v.y;
    if (v.x > bounds.max_x) bounds.max_x = v.x;
    if (v.y > bounds.max_y) bounds.max_y = v.y;
    return v;
}

void turn_clockwise(PreparedMesh& mesh) {
    for (std::size_t i = 0; i + 2 < mesh.indices.size(); i += 3) {
        const Vertex& p0 = mesh.vertices[mesh.indices[i]];
        const Vertex& p1 = mesh.vertices[mesh.indices[i + 1]];
        const Vertex& p2 = mesh.vertices[mesh.indices[i + 2]];
        const float ex = p1.x - p0.x;
        const float ey = p1.y - p0.y;
        const float dx = p2.x - p0.x;
        const float dy = p2.y - p0.y;
        if (ey * dx > ex * dy) std::swap(mesh.indices[i + 1], mesh.indices[i + 2]);
    }
}

}  // namespace

CpuFeatures cpu_features() {
    static const CpuFeatures features{__builtin_cpu_supports("sse4.1") != 0, __builtin_cpu_supports("avx2") != 0};
    return features;
}

SimdLevel simd_level_for(CpuFeatures features) {
    if (!features.sse41) return SimdLevel::baseline;
    return features.avx2 ? SimdLevel::avx2 : SimdLevel::sse41;
}

PreparedMesh prepare_mesh(const Mesh& mesh, float pixels_per_point, bool swap_red_blue, Bounds& bounds) {
    if (mesh.indices.size() % 3 != 0) qel_cizici::panik("mesh index count is not a multiple of three");
    for (const std::uint32_t index : mesh.indices)
        if (index >= mesh.vertices.size()) qel_cizici::panik("mesh index outside its vertex list");
    PreparedMesh prepared{mesh.texture, mesh.indices, {}};
    prepared.vertices.reserve(mesh.vertices.size());
    for (const Vertex& v : mesh.vertices)
        prepared.vertices.push_back(prepared_vertex(v, pixels_per_point, swap_red_blue, bounds));
    turn_clockwise(prepared);
    return prepared;
}

std::optional<int> fractional_bits_for(const Bounds& bounds) {
    const float width = bounds.max_x - bounds.min_x;
    const float height = bounds.max_y - bounds.min_y;
    if (width > coarse_limit || height > coarse_limit) return std::nullopt;
    return width > fine_limit || height > fine_limit ? 2 : 8;
}

MeshRasterizer::MeshRasterizer(bool swap_red_blue, const RasterizerOptions& options)
    : swap_red_blue_(swap_red_blue),
      options_(options),
      simd_level_(options.simd_level.value_or(simd_level_for(cpu_features()))),
      textures_(swap_red_blue) {}

void MeshRasterizer::paint(TargetView target, std::span<const ClippedPrimitive> primitives, const TexturesDelta& delta,
                           float pixels_per_point) {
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
