#include "qel-cizici/ui-yazilim/prepare_mesh.hpp"

#include <utility>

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

}  // namespace ui_yazilim
