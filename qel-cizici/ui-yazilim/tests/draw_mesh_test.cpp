#include "qel-cizici/ui-yazilim/draw_mesh.hpp"

#include <gtest/gtest.h>

#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::Canvas;
using testing::clipped;
using testing::image_change;
using testing::rectangle;
using testing::vertex;
using testing::white_texture;

constexpr Rgba red{255, 0, 0, 255};
constexpr std::uint32_t red_pixel = 0xFF0000FFU;

void paint(Canvas& canvas, std::vector<ClippedPrimitive> primitives, DrawFlags flags = {},
           const TexturesDelta& delta = white_texture()) {
    MeshRasterizer r(false, {.parallel = false, .draw = flags, .simd_level = std::nullopt});
    r.paint(canvas.view(), primitives, delta, 1);
}

// The columns of row `y` that differ from black.
std::vector<std::size_t> drawn_columns(const Canvas& canvas, std::size_t y) {
    std::vector<std::size_t> columns;
    for (std::size_t x = 0; x < canvas.width; ++x)
        if (canvas.at(x, y) != 0) columns.push_back(x);
    return columns;
}

std::vector<std::size_t> columns(std::size_t first, std::size_t last) {
    std::vector<std::size_t> c;
    for (std::size_t x = first; x <= last; ++x) c.push_back(x);
    return c;
}

TEST(DrawMesh, RectanglesRoundToPixelEdgesAndClipsToWholePixels) {
    struct Case {
        float x0, x1;
        Rect clip;
        std::vector<std::size_t> want;
    };
    const Rect open{0, 0, 1e6F, 1e6F};
    for (const Case& c : {
             Case{10.5F, 20.5F, open, columns(11, 20)},
             Case{10.49F, 20.49F, open, columns(10, 19)},
             Case{-0.7F, 3.0F, open, columns(0, 2)},
             Case{0.0F, 30.0F, {10.7F, 0, 20.2F, 10}, columns(10, 20)},
             Case{0.0F, 30.0F, {-50, -50, 500, 500}, columns(0, 29)},
         }) {
        Canvas canvas(30, 3);
        paint(canvas, {clipped(rectangle(c.x0, 0, c.x1, 3, red), c.clip)});
        EXPECT_EQ(drawn_columns(canvas, 1), c.want) << c.x0 << ".." << c.x1;
    }
}

TEST(DrawMesh, PairsFillOnceWithTheFirstColourAndTinyPairsVanish) {
    // Second triangle in another colour: the rectangle takes the first's.
    Mesh two_colours = rectangle(1, 1, 5, 5, red);
    two_colours.vertices.push_back(vertex(1, 5, {0, 0, 255, 255}));
    two_colours.indices = {0, 1, 2, 0, 2, 4};
    Canvas canvas(8, 8);
    paint(canvas, {clipped(two_colours)});
    EXPECT_EQ(canvas.changed(), 16U);
    EXPECT_EQ(canvas.at(1, 4), red_pixel);

    // 0.5 × 0.4 px: as a pair nothing, as its first triangle alone the one
    // centre it covers.
    Mesh tiny = rectangle(5.2F, 5.3F, 5.7F, 5.7F, red);
    Canvas paired(8, 8);
    paint(paired, {clipped(tiny)});
    EXPECT_EQ(paired.changed(), 0U);
    tiny.indices.resize(3);
    Canvas single(8, 8);
    paint(single, {clipped(tiny)});
    EXPECT_EQ(single.changed(), 1U);
}

TEST(DrawMesh, UnpairedHalvesMeetOnTheirDiagonalWithoutOverlap) {
    // Translucent, so a centre drawn twice would come out brighter.
    const Mesh half_red = rectangle(1, 1, 9, 7, {128, 0, 0, 128});
    Canvas merged(10, 10);
    Canvas unmerged(10, 10);
    paint(merged, {clipped(half_red)});
    paint(unmerged, {clipped(half_red)}, {.triangle_shortcuts = true, .merge_rect_pairs = false});
    EXPECT_EQ(merged.changed(), 48U);
    EXPECT_EQ(unmerged.pixels, merged.pixels);
}

TEST(DrawMesh, ConstantPathsReadTheTargetOnlyWhenBlending) {
    // Alpha 0 adds its colour without darkening.
    Canvas under(6, 6, 0xFF646464U);
    paint(under, {clipped(rectangle(0, 0, 6, 6, {10, 20, 30, 0}))});
    EXPECT_EQ(under.at(3, 3), 0xFF82786EU);
    // An opaque gradient replaces whatever the target held.
    Mesh gradient{{0, 1, 2}, {vertex(0, 0, red), vertex(9, 0, {0, 255, 0, 255}), vertex(0, 9, {0, 0, 255, 255})}, {}};
    Canvas black(10, 10);
    Canvas grey(10, 10, 0x80808080U);
    paint(black, {clipped(gradient)});
    paint(grey, {clipped(gradient)});
    EXPECT_GT(black.changed(), 20U);
    for (std::size_t i = 0; i < black.pixels.size(); ++i) {
        if (black.pixels[i] != 0) {
            EXPECT_EQ(grey.pixels[i], black.pixels[i]) << i;
        }
    }
}

TEST(DrawMesh, UnknownTextureDrawsNothing) {
    Canvas canvas(4, 4);
    paint(canvas, {clipped(rectangle(0, 0, 4, 4, red, TextureId{TextureId::Kind::user, 3}))});
    paint(canvas, {clipped(rectangle(0, 0, 4, 4, red))}, {}, {});
    EXPECT_EQ(canvas.changed(), 0U);
}

TEST(DrawMesh, OneToOneImagesCopyTexelsAndShiftedOnesBlend) {
    const TextureId image{TextureId::Kind::user, 1};
    std::vector<Rgba> texels(64);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = {static_cast<std::uint8_t>(i * 4), 0, 0, 255};
    const TexturesDelta delta{{image_change(image, 8, 8, texels)}, {}};
    const Rgba white{255, 255, 255, 255};
    Canvas exact(10, 10);
    paint(exact, {clipped(rectangle(2, 2, 8, 8, white, image, 0, 0, 0.75F, 0.75F))}, {}, delta);
    for (std::size_t y = 0; y < 6; ++y)
        for (std::size_t x = 0; x < 6; ++x)
            ASSERT_EQ(exact.at(x + 2, y + 2), 0xFF000000U | (y * 8 + x) * 4) << x << "," << y;

    // Over the whole texture, one texel to 1.004 pixels: still a row copy,
    // although its last texel column ends on the texture's right edge.
    Canvas whole(12, 12);
    paint(whole, {clipped(rectangle(2, 2, 2 + 8 / 1.004F, 2 + 8 / 1.004F, white, image, 0, 0, 1, 1))}, {}, delta);
    for (std::size_t y = 0; y < 8; ++y)
        for (std::size_t x = 0; x < 8; ++x)
            ASSERT_EQ(whole.at(x + 2, y + 2), 0xFF000000U | (y * 8 + x) * 4) << x << "," << y;

    Canvas shifted(10, 10);
    const float third = 1.0F / 3.0F;
    paint(shifted, {clipped(rectangle(2 - third, 2, 8 - third, 8, white, image, 0, 0, 0.75F, 0.75F))}, {}, delta);
    // Red 4 × (y × 8 + x) between two texels 4 apart: not a multiple of 4.
    EXPECT_NE(shifted.at(4, 4) % 4, 0U);
}

TEST(DrawMesh, TexturedPairsMapTheImageAsTheirTrianglesDo) {
    const TextureId image{TextureId::Kind::user, 1};
    std::vector<Rgba> texels(36);
    for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = {static_cast<std::uint8_t>(i * 7), 0, 0, 255};
    const TexturesDelta delta{
        {image_change(image, 6, 6, texels, {Filter::nearest, Filter::nearest, Wrap::clamp_to_edge, 0})}, {}};
    const Rgba white{255, 255, 255, 255};
    // Its left edge rounds to the left: texels still start at 2.3, not at 2.
    const Mesh fractional = rectangle(2.3F, 1, 8.3F, 7, white, image, 0, 0, 1, 1);
    // Coordinates turned a quarter: u runs down, v across.
    Mesh turned = rectangle(1, 1, 7, 7, white, image);
    for (Vertex& v : turned.vertices) {
        v.u = (v.y - 1) / 6;
        v.v = (v.x - 1) / 6;
    }
    for (const Mesh& mesh : {fractional, turned}) {
        Canvas paired(10, 10);
        Canvas triangles(10, 10);
        paint(paired, {clipped(mesh)}, {}, delta);
        paint(triangles, {clipped(mesh)}, {.triangle_shortcuts = true, .merge_rect_pairs = false}, delta);
        EXPECT_EQ(triangles.changed(), 36U);
        EXPECT_EQ(paired.pixels, triangles.pixels);
    }
}

}  // namespace
}  // namespace ui_yazilim
