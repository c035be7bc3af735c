#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::Canvas;
using testing::clipped;
using testing::rectangle;
using testing::vertex;
using testing::white_texture;

constexpr Rgba opaque_red{255, 0, 0, 255};
constexpr Rgba white{255, 255, 255, 255};

RasterizerOptions serial(DrawFlags flags = {}, std::optional<SimdLevel> level = std::nullopt) {
    return {.parallel = false, .draw = flags, .simd_level = level};
}

void paint(MeshRasterizer& r, Canvas& canvas, std::vector<ClippedPrimitive> primitives, float scale = 1) {
    r.paint(canvas.view(), primitives, white_texture(), scale);
}

TEST(MeshRasterizer, SimdLevelFromProcessorFeatures) {
    EXPECT_EQ(simd_level_for({.sse41 = false, .avx2 = false}), SimdLevel::baseline);
    EXPECT_EQ(simd_level_for({.sse41 = true, .avx2 = false}), SimdLevel::sse41);
    EXPECT_EQ(simd_level_for({.sse41 = true, .avx2 = true}), SimdLevel::avx2);
    EXPECT_EQ(simd_level_for({.sse41 = false, .avx2 = true}), SimdLevel::baseline);
}

TEST(MeshRasterizer, PrecisionBySizeAndTheLimitOfDrawing) {
    const auto bits = [](float w, float h) { return fractional_bits_for({0, 0, w, h}); };
    EXPECT_EQ(bits(4096, 10), 8);
    EXPECT_EQ(bits(10, 4096.5F), 2);
    EXPECT_EQ(bits(8192, 8192), 2);
    EXPECT_EQ(bits(8192.5F, 1), std::nullopt);
    EXPECT_EQ(bits(1, 8192.5F), std::nullopt);
}

TEST(MeshRasterizer, BoundsIgnoreNanAndCounterClockwiseIsTurned) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    Mesh mesh{
        {0, 2, 1, 0, 1, 3}, {vertex(1, 1, white), vertex(5, 1, white), vertex(1, 5, white), vertex(nan, 9, white)}, {}};
    Bounds bounds;
    const PreparedMesh prepared = prepare_mesh(mesh, 2, false, bounds);
    EXPECT_EQ(bounds.min_x, 2);
    EXPECT_EQ(bounds.max_x, 10);
    EXPECT_EQ(bounds.max_y, 18);
    EXPECT_EQ(prepared.indices, (std::vector<std::uint32_t>{0, 1, 2, 0, 1, 3}));

    EXPECT_THROW(prepare_mesh({{0, 1}, {vertex(0, 0, white), vertex(1, 1, white)}, {}}, 1, false, bounds),
                 qel_cizici::Panik);
    EXPECT_THROW(prepare_mesh({{0, 1, 3}, {vertex(0, 0, white), vertex(1, 1, white), vertex(0, 1, white)}, {}}, 1,
                              false, bounds),
                 qel_cizici::Panik);
}

TEST(MeshRasterizer, CounterClockwiseTwinDrawsTheSamePixels) {
    const Mesh clockwise{
        {0, 1, 2},
        {vertex(1.3F, 1.1F, opaque_red), vertex(17.7F, 4.2F, white), vertex(6.1F, 15.9F, Rgba{0, 0, 255, 255})},
        {}};
    Mesh counter = clockwise;
    counter.indices = {0, 2, 1};
    Canvas a(20, 20);
    Canvas b(20, 20);
    MeshRasterizer r(false, serial());
    paint(r, a, {clipped(clockwise)});
    paint(r, b, {clipped(counter)});
    EXPECT_GT(a.changed(), 50U);
    EXPECT_EQ(a.pixels, b.pixels);
}

TEST(MeshRasterizer, FramesWithoutMeshesKeepTheBackground) {
    Canvas canvas(8, 8, 0x00123456);
    MeshRasterizer r(false, serial());
    paint(r, canvas, {});
    paint(r, canvas, {{{0, 0, 8, 8}, PaintCallback{}}, clipped({{}, {}, {}})});
    EXPECT_EQ(canvas.changed(0x00123456), 0U);
}

TEST(MeshRasterizer, SwapsRedAndBlueAndScalesPointsToPixels) {
    Canvas canvas(8, 8);
    MeshRasterizer r(true, serial());
    paint(r, canvas, {clipped(rectangle(1, 1, 3, 3, opaque_red))}, 2);
    EXPECT_EQ(canvas.at(2, 2), 0xFFFF0000U);  // bytes B, G, R, A = 0, 0, 255, 255
    EXPECT_EQ(canvas.at(5, 5), 0xFFFF0000U);
    EXPECT_EQ(canvas.changed(), 16U);
}

TEST(MeshRasterizer, MeshesPastTheSizeLimitAreNotDrawn) {
    Canvas canvas(16, 16);
    MeshRasterizer r(false, serial());
    for (const float right : {8192.0F, 8192.5F}) {
        canvas.pixels.assign(canvas.pixels.size(), 0);
        paint(r, canvas, {clipped(rectangle(0, 0, right, 8, opaque_red))});
        EXPECT_EQ(canvas.changed(), right == 8192.0F ? 16U * 8U : 0U) << right;
    }
}

TEST(MeshRasterizer, TargetViewChecksItsShape) {
    std::vector<std::uint32_t> pixels(12);
    EXPECT_THROW(TargetView::of(pixels.data(), 12, 0, 12), qel_cizici::Panik);
    EXPECT_THROW(TargetView::of(pixels.data(), 12, 12, 0), qel_cizici::Panik);
    EXPECT_THROW(TargetView::of(pixels.data(), 12, 5, 2), qel_cizici::Panik);
    EXPECT_EQ(TargetView::of(pixels.data(), 12, 4, 3).last_x, 3U);
}

}  // namespace
}  // namespace ui_yazilim
