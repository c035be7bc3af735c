// Small builders for rasterizer tests: a pixel buffer with its view, meshes
// from rectangles and triangles, texture changes, the builds this
// processor runs and the distance of two pixels.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"
#include "qel-cizici/ui-yazilim/target_view.hpp"

namespace ui_yazilim::testing {

struct Canvas {
    std::size_t width;
    std::size_t height;
    std::vector<std::uint32_t> pixels;

    Canvas(std::size_t w, std::size_t h, std::uint32_t background = 0)
        : width(w), height(h), pixels(w * h, background) {}
    TargetView view() { return TargetView::of(pixels.data(), pixels.size(), width, height); }
    std::uint32_t at(std::size_t x, std::size_t y) const { return pixels[y * width + x]; }
    // How many pixels differ from `background`.
    std::size_t changed(std::uint32_t background = 0) const {
        std::size_t n = 0;
        for (const std::uint32_t p : pixels) n += p != background ? 1 : 0;
        return n;
    }
};

constexpr Rgba rgba(std::uint32_t pixel) {
    return {static_cast<std::uint8_t>(pixel), static_cast<std::uint8_t>(pixel >> 8),
            static_cast<std::uint8_t>(pixel >> 16), static_cast<std::uint8_t>(pixel >> 24)};
}

constexpr TextureId white_id{TextureId::Kind::managed, 0};

// A texture change that makes `id` an image of `width` × `height` texels.
inline TextureChange image_change(TextureId id, std::size_t width, std::size_t height, std::vector<Rgba> texels,
                                  TextureOptions options = {}) {
    return {id, {{width, height, std::move(texels)}, options, std::nullopt}};
}

// The managed texture 0 as one opaque white texel, as the font atlas
// provides it for untextured shapes.
inline TexturesDelta white_texture() { return {{image_change(white_id, 1, 1, {{255, 255, 255, 255}})}, {}}; }

inline Vertex vertex(float x, float y, Rgba colour, float u = 0, float v = 0) { return {x, y, u, v, colour}; }

// A rectangle as the toolkit draws it: four corners, two triangles.
inline Mesh rectangle(float x0, float y0, float x1, float y1, Rgba colour, TextureId texture = white_id, float u0 = 0,
                      float v0 = 0, float u1 = 0, float v1 = 0) {
    return {{0, 1, 2, 0, 2, 3},
            {vertex(x0, y0, colour, u0, v0), vertex(x1, y0, colour, u1, v0), vertex(x1, y1, colour, u1, v1),
             vertex(x0, y1, colour, u0, v1)},
            texture};
}

inline ClippedPrimitive clipped(Mesh mesh, Rect clip = {0, 0, 1e6F, 1e6F}) { return {clip, std::move(mesh)}; }

// Every instruction-set build this processor can run, baseline first.
inline std::vector<SimdLevel> runnable_levels() {
    std::vector<SimdLevel> levels{SimdLevel::baseline};
    const SimdLevel best = simd_level_for(cpu_features());
    if (best >= SimdLevel::sse41) levels.push_back(SimdLevel::sse41);
    if (best >= SimdLevel::avx2) levels.push_back(SimdLevel::avx2);
    return levels;
}

// The largest difference of one channel between two pixels.
inline int channel_difference(std::uint32_t a, std::uint32_t b) {
    int most = 0;
    for (int k = 0; k < 32; k += 8) most = std::max(most, std::abs(int((a >> k) & 0xFFU) - int((b >> k) & 0xFFU)));
    return most;
}

}  // namespace ui_yazilim::testing
