#include "qel-cizici/ui-yazilim/image_quad.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "qel-cizici/ui-yazilim/prepare_mesh.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::Canvas;
using testing::image_change;
using testing::rectangle;
using testing::white_id;

constexpr TextureId image_id{TextureId::Kind::user, 3};
constexpr Rgba white{255, 255, 255, 255};

// A texture of `width` × `height` texels that differ from their
// neighbours, some translucent, and the managed white texel 0.
TextureStore store_with(std::size_t width, std::size_t height, TextureOptions options = {}) {
    std::vector<Rgba> texels(width * height);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        const std::size_t x = i % width;
        const std::size_t y = i / width;
        texels[i] = premultiplied({static_cast<std::uint8_t>(x * 7), static_cast<std::uint8_t>(y * 11),
                                   static_cast<std::uint8_t>((x * y) % 256),
                                   static_cast<std::uint8_t>(x % 5 == 0 ? 140 : 255)});
    }
    TextureStore store(false);
    store.apply(
        {{image_change(image_id, width, height, std::move(texels), options), image_change(white_id, 1, 1, {white})},
         {}});
    return store;
}

Mesh image(float x0, float y0, float x1, float y1, TextureId texture = image_id) {
    return rectangle(x0, y0, x1, y1, white, texture, 0, 0, 1, 1);
}

struct Drawn {
    bool taken;
    Canvas canvas;
};

MeshDraw draw_of(Canvas& canvas, const PreparedMesh& mesh, Rect clip, float offset) {
    return {canvas.view(), clip, &mesh, offset, offset, {}};
}

Drawn by_fast_path(const TextureStore& store, const Mesh& mesh, Rect clip = {0, 0, 1e6F, 1e6F}, float offset = 0,
                   std::size_t width = 220, std::size_t height = 220) {
    Bounds bounds;
    const PreparedMesh prepared = prepare_mesh(mesh, 1, false, bounds);
    Drawn drawn{false, Canvas(width, height)};
    drawn.taken = draw_image_quad(SimdLevel::baseline, store, draw_of(drawn.canvas, prepared, clip, offset));
    return drawn;
}

Canvas by_draw_loop(const TextureStore& store, const Mesh& mesh, Rect clip = {0, 0, 1e6F, 1e6F}, float offset = 0,
                    std::size_t width = 220, std::size_t height = 220) {
    Bounds bounds;
    const PreparedMesh prepared = prepare_mesh(mesh, 1, false, bounds);
    Canvas canvas(width, height);
    draw_mesh(SimdLevel::baseline, 8, store, draw_of(canvas, prepared, clip, offset));
    return canvas;
}

int largest_difference(const Canvas& a, const Canvas& b) {
    int most = 0;
    for (std::size_t i = 0; i < a.pixels.size(); ++i)
        most = std::max(most, testing::channel_difference(a.pixels[i], b.pixels[i]));
    return most;
}

TEST(ImageQuad, TakesOnlyLargeUntintedRectanglesOnClampedUserTextures) {
    const Mesh base = image(2, 2, 98, 98);
    Mesh tinted = base;
    for (Vertex& v : tinted.vertices) v.color = {200, 200, 200, 255};
    const auto with_extra_triangles = [&](int count) {
        Mesh m = base;
        for (int t = 0; t < count; ++t) {
            const auto first = static_cast<std::uint32_t>(m.vertices.size());
            const float x = static_cast<float>(t * 4);
            m.vertices.insert(m.vertices.end(),
                              {testing::vertex(x, 100, {0, 0, 90, 90}), testing::vertex(x + 3, 100, {0, 0, 90, 90}),
                               testing::vertex(x, 103, {0, 0, 90, 90})});
            m.indices.insert(m.indices.end(), {first, first + 1, first + 2});
        }
        return m;
    };
    const auto corner_moved = [&](float by) {
        Mesh m = base;
        m.vertices[2].x += by;
        return m;
    };
    Mesh repeated_corner = base;
    repeated_corner.indices = {0, 1, 2, 2, 3, 3};
    struct Case {
        const char* what;
        Mesh mesh;
        TextureOptions options;
        bool taken;
    };
    const TextureOptions repeat{Filter::linear, Filter::linear, Wrap::repeat, 0};
    const std::vector<Case> cases{
        {"96 × 96", base, {}, true},
        {"95 × 96", image(2, 2, 97, 98), {}, false},
        {"tinted", tinted, {}, false},
        {"managed texture 0", image(2, 2, 98, 98, white_id), {}, false},
        {"repeating texture", base, repeat, false},
        {"63 indices", with_extra_triangles(19), {}, true},
        {"66 indices", with_extra_triangles(20), {}, false},
        {"a corner 0.002 px off", corner_moved(0.002F), {}, false},
        {"a corner 0.0005 px off", corner_moved(0.0005F), {}, true},
        {"two triangles over a repeated corner", repeated_corner, {}, false},
    };
    for (const Case& c : cases) {
        const Drawn drawn = by_fast_path(store_with(40, 30, c.options), c.mesh);
        EXPECT_EQ(drawn.taken, c.taken) << c.what;
        if (!c.taken) {
            EXPECT_EQ(drawn.canvas.changed(), 0U) << c.what << " drew although refused";
        }
    }
}

TEST(ImageQuad, ImageAtItsOwnSizeIsCopiedTexelForTexel) {
    for (const Filter filter : {Filter::linear, Filter::nearest}) {
        const TextureStore store = store_with(200, 100, {filter, filter, Wrap::clamp_to_edge, 0});
        const Texture& texture = *store.find(image_id);
        const Drawn drawn = by_fast_path(store, image(0, 0, 200, 100));
        ASSERT_TRUE(drawn.taken);
        for (std::size_t y = 0; y < 110; ++y)
            for (std::size_t x = 0; x < 220; ++x)
                ASSERT_EQ(drawn.canvas.at(x, y), x < 200 && y < 100 ? texture.pixels[y * 200 + x] : 0U)
                    << x << ", " << y << ", filter " << int(filter);
    }
}

TEST(ImageQuad, SampleTablesWeighNeighboursInSixteenthsOfAByte) {
    // 200 texels stretched over 400 pixels: every pixel centre lies a
    // quarter of a texel before or after one texel centre.
    const SampleAxis stretched{0, 400, 0, 1, 200};
    const std::vector<SampleStep> linear = sample_table(0, 400, stretched, false);
    ASSERT_EQ(linear.size(), 400U);
    EXPECT_EQ(linear[0], (SampleStep{0, 0, 192}));  // clamped at the edge
    EXPECT_EQ(linear[1], (SampleStep{0, 1, 64}));
    EXPECT_EQ(linear[2], (SampleStep{0, 1, 192}));
    EXPECT_EQ(linear[3], (SampleStep{1, 2, 64}));
    EXPECT_EQ(linear[399], (SampleStep{199, 199, 64}));
    for (const SampleStep& step : sample_table(0, 400, stretched, true)) EXPECT_EQ(step.weight, 0U);
    EXPECT_FALSE(is_contiguous_run(sample_table(0, 400, stretched, true)));
    EXPECT_TRUE(is_contiguous_run(sample_table(10, 20, {0, 200, 0, 1, 200}, true)));
}

TEST(ImageQuad, DrawsOnlyInsideTheClip) {
    const TextureStore store = store_with(200, 100);
    const Drawn partly = by_fast_path(store, image(0, 0, 200, 100), {50, 20, 150, 80});
    ASSERT_TRUE(partly.taken);
    EXPECT_EQ(partly.canvas.pixels, by_draw_loop(store, image(0, 0, 200, 100), {50, 20, 150, 80}).pixels);
    const Drawn outside = by_fast_path(store, image(0, 0, 200, 100), {300, 0, 400, 100}, 0, 400);
    EXPECT_TRUE(outside.taken);
    EXPECT_EQ(outside.canvas.changed(), 0U);
}

// The fast path's 8-bit weights against the draw loop's float sampler.
// Nearest sampling is left out: at texel centres the draw loop's stepped
// coordinate falls on either side of a tie.
TEST(ImageQuad, MatchesTheDrawLoopWithinTwo) {
    struct Case {
        const char* what;
        Mesh mesh;
        TextureOptions options;
        float offset;
    };
    // A translucent frame over the image's top and left edges, in the same
    // mesh: the draw loop puts it on top of the copied rectangle.
    Mesh framed = image(10, 10, 190, 150);
    for (const auto& [x0, y0, x1, y1] : {std::array<float, 4>{5, 5, 195, 14}, {5, 5, 14, 155}}) {
        const Mesh bar = rectangle(x0, y0, x1, y1, {0, 0, 100, 128}, image_id, 0.5F, 0.5F, 0.5F, 0.5F);
        const auto first = static_cast<std::uint32_t>(framed.vertices.size());
        framed.vertices.insert(framed.vertices.end(), bar.vertices.begin(), bar.vertices.end());
        for (const std::uint32_t i : bar.indices) framed.indices.push_back(first + i);
    }
    const std::vector<Case> cases{
        {"at its size", image(0, 0, 200, 100), {}, 0},
        {"stretched twice", image(3, 4, 203, 204), {}, 0},
        {"stretched 1.37 times", image(1.2F, 3.3F, 175.1F, 140.4F), {}, 0},
        {"shrunk", image(0, 0, 140, 70), {}, 0},
        {"moved by the layer offset", image(20.2F, 30.1F, 180.3F, 150.2F), {}, -7},
        {"framed", framed, {}, 0},
    };
    for (const Case& c : cases) {
        const TextureStore store = store_with(200, 100, c.options);
        const Drawn fast = by_fast_path(store, c.mesh, {0, 0, 1e6F, 1e6F}, c.offset);
        ASSERT_TRUE(fast.taken) << c.what;
        EXPECT_LE(largest_difference(fast.canvas, by_draw_loop(store, c.mesh, {0, 0, 1e6F, 1e6F}, c.offset)), 2)
            << c.what;
    }
}

}  // namespace
}  // namespace ui_yazilim
