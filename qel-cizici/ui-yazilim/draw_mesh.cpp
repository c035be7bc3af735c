#include "qel-cizici/ui-yazilim/draw_mesh.hpp"

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/draw_builds.hpp"

namespace ui_yazilim {
namespace {

const DrawBuild& build_for(SimdLevel level) {
    switch (level) {
        case SimdLevel::baseline: return baseline_build;
        case SimdLevel::sse41: return sse41_build;
        case SimdLevel::avx2: return avx2_build;
    }
    return baseline_build;
}

}  // namespace

void draw_mesh(SimdLevel level, int fractional_bits, const TextureStore& textures, const MeshDraw& draw) {
    const Texture* texture = textures.find(draw.mesh->texture);
    if (texture == nullptr) return;
    const DrawBuild& build = build_for(level);
    (fractional_bits == 2 ? build.draw_p2 : build.draw_p8)(*texture, draw);
}

void composite(SimdLevel level, std::span<const std::uint32_t> source, std::span<std::uint32_t> target) {
    if (source.size() != target.size()) qel_cizici::panik("compositing rows of different lengths");
    build_for(level).composite(source.data(), target.data(), source.size());
}

void index_out_of_range(const char* what) { qel_cizici::panik(what); }

}  // namespace ui_yazilim
