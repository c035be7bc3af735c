// Every instruction-set build must paint the same bytes: seeded random
// scenes with the inputs that stress the kernels' edges, painted by each
// build the processor can run.
#include <gtest/gtest.h>

#include <limits>
#include <random>

#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::Canvas;
using testing::image_change;
using testing::runnable_levels;

class SceneMaker {
public:
    explicit SceneMaker(unsigned seed) : random_(seed) {}

    // Textures 0..5: every wrap with either filter, a 1 × 1 white among them.
    TexturesDelta textures() {
        TexturesDelta delta;
        for (std::uint64_t n = 0; n < 6; ++n) {
            const std::size_t w = n == 0 ? 1 : 3 + n * 5;
            const std::size_t h = n == 0 ? 1 : 2 + n * 3;
            std::vector<Rgba> texels(w * h);
            for (Rgba& t : texels) t = premultiplied(colour());
            if (n == 0) texels[0] = {255, 255, 255, 255};
            const Filter filter = n % 2 == 0 ? Filter::linear : Filter::nearest;
            const TextureOptions options{filter, filter, static_cast<Wrap>(n % 3), 0};
            delta.set.push_back(image_change(texture(n), w, h, std::move(texels), options));
        }
        return delta;
    }

    std::vector<ClippedPrimitive> primitives(std::size_t count) {
        std::vector<ClippedPrimitive> out;
        for (std::size_t i = 0; i < count; ++i) out.push_back({clip(), mesh()});
        return out;
    }

private:
    static TextureId texture(std::uint64_t n) { return {TextureId::Kind::user, n}; }

    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }
    float real(float low, float high) { return std::uniform_real_distribution<float>(low, high)(random_); }

    // Alphas at the extremes as often as between them.
    Rgba colour() {
        const std::array<std::uint8_t, 4> alphas{0, 255, 1, 254};
        const auto byte = [&] { return static_cast<std::uint8_t>(pick(256)); };
        const std::uint8_t a = pick(2) == 0 ? alphas[static_cast<std::size_t>(pick(4))] : byte();
        return {byte(), byte(), byte(), a};
    }

    float coordinate() {
        switch (pick(40)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return 1e30F;
            case 2: return -3e9F;
            default: return real(-20, 120);
        }
    }

    float texcoord() {
        switch (pick(40)) {
            case 0: return std::numeric_limits<float>::quiet_NaN();
            case 1: return -1e20F;
            default: return real(-1.5F, 2.5F);
        }
    }

    Rect clip() {
        if (pick(8) == 0) return {200, 200, 300, 300};  // outside the target
        const float x = real(-30, 60);
        const float y = real(-30, 60);
        return {x, y, x + real(0, 150), y + real(0, 150)};
    }

    Vertex vertex(float x, float y, Rgba c, float u, float v) { return {x, y, u, v, premultiplied(c)}; }

    // Axis-aligned pairs (solid, one texel, textured 1:1 and scaled) or
    // loose triangles, with constant or varying colour and coordinates.
    Mesh mesh() {
        Mesh m{{}, {}, texture(static_cast<std::uint64_t>(pick(6)))};
        const int shapes = 1 + pick(6);
        for (int s = 0; s < shapes; ++s) pick(2) == 0 ? add_rectangle(m) : add_triangle(m);
        return m;
    }

    void add_rectangle(Mesh& m) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const float x0 = std::round(real(-10, 90)) + (pick(2) == 0 ? 0.0F : real(0, 1));
        const float y0 = std::round(real(-10, 90));
        const float x1 = x0 + (pick(4) == 0 ? real(0, 1) : std::round(real(1, 50)));
        const float y1 = y0 + std::round(real(0, 40)) + (pick(3) == 0 ? 0.5F : 0.0F);
        const Rgba c = colour();
        const bool constant_uv = pick(2) == 0;
        const float u0 = constant_uv ? 0 : real(-0.5F, 0.5F);
        const float u1 = constant_uv ? 0 : u0 + real(0, 1.5F);
        m.vertices.insert(m.vertices.end(),
                          {vertex(x0, y0, c, u0, u0), vertex(x1, y0, c, u1, u0),
                           vertex(x1, y1, pick(4) == 0 ? colour() : c, u1, u1), vertex(x0, y1, c, u0, u1)});
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }

    void add_triangle(Mesh& m) {
        const auto base = static_cast<std::uint32_t>(m.vertices.size());
        const Rgba c = colour();
        const bool constant_colour = pick(2) == 0;
        const bool constant_uv = pick(2) == 0;
        const float u = real(-1, 2);
        const float v = real(-1, 2);
        for (int k = 0; k < 3; ++k)
            m.vertices.push_back(vertex(coordinate(), coordinate(), constant_colour ? c : colour(),
                                        constant_uv ? u : texcoord(), constant_uv ? v : texcoord()));
        m.indices.insert(m.indices.end(), {base, base + 1, base + 2});
    }

    std::mt19937 random_;
};

std::vector<std::uint32_t> painted(SimdLevel level, DrawFlags flags, unsigned seed) {
    SceneMaker scene(seed);
    const TexturesDelta textures = scene.textures();
    const std::vector<ClippedPrimitive> primitives = scene.primitives(40);
    MeshRasterizer r(seed % 2 == 0, {.parallel = false, .draw = flags, .simd_level = level});
    Canvas canvas(96, 80, 0x00102030U);
    r.paint(canvas.view(), primitives, textures, seed % 3 == 0 ? 1.5F : 1.0F);
    return canvas.pixels;
}

TEST(SimdBuilds, PaintIdenticalBytes) {
    const std::vector<SimdLevel> levels = runnable_levels();
    if (levels.size() < 3) GTEST_LOG_(WARNING) << "this processor runs only " << levels.size() << " of the builds";
    for (const DrawFlags flags : {DrawFlags{true, true}, DrawFlags{true, false}, DrawFlags{false, false}})
        for (unsigned seed = 0; seed < 40; ++seed) {
            const std::vector<std::uint32_t> baseline = painted(SimdLevel::baseline, flags, seed);
            for (const SimdLevel level : levels)
                ASSERT_EQ(painted(level, flags, seed), baseline)
                    << "level " << int(level) << " seed " << seed << " shortcuts " << flags.triangle_shortcuts
                    << " pairs " << flags.merge_rect_pairs;
        }
}

TEST(SimdBuilds, CompositeIdenticalBytes) {
    std::mt19937 random(1);
    std::vector<std::uint32_t> source(1000);
    std::vector<std::uint32_t> target(1000);
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::uint32_t a =
            std::array<std::uint32_t, 4>{0, 255, static_cast<std::uint32_t>(random() & 0xFFU), 1}[i % 4];
        const auto c = static_cast<std::uint32_t>(random() & 0x00FFFFFFU);
        source[i] = a << 24 | c;
        target[i] = static_cast<std::uint32_t>(random());
    }
    std::vector<std::uint32_t> want = target;
    for (std::size_t i = 0; i < want.size(); ++i) want[i] = premul_over(source[i], want[i]);
    for (const SimdLevel level : runnable_levels())
        for (const std::size_t n : {std::size_t{1}, std::size_t{3}, std::size_t{1000}}) {
            std::vector<std::uint32_t> got(target.begin(), target.begin() + static_cast<std::ptrdiff_t>(n));
            composite(level, std::span(source).first(n), got);
            ASSERT_TRUE(std::equal(got.begin(), got.end(), want.begin())) << int(level) << " " << n;
        }
}

}  // namespace
}  // namespace ui_yazilim
