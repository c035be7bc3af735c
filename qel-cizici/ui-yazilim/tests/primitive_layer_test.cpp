#include "qel-cizici/ui-yazilim/primitive_layer.hpp"

#include <gtest/gtest.h>

#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

namespace ui_yazilim {
namespace {

using testing::rectangle;

constexpr Rgba translucent_blue{0, 0, 120, 120};

struct KeyCase {
    const char* what;
    Mesh mesh;
    Rect clip;
    std::uint32_t generation = 0;
};

std::uint64_t key_of(const KeyCase& c) {
    Bounds bounds;
    const PreparedMesh prepared = prepare_mesh(c.mesh, 1, false, bounds);
    return primitive_key(prepared, clipped_box(bounds, c.clip, 1, 400, 300), c.generation);
}

TEST(PrimitiveKey, EveryInputThatChangesTheLayerChangesTheKey) {
    const Mesh mesh = rectangle(10, 10, 50, 40, translucent_blue);
    const Rect clip{0, 0, 30, 30};
    const KeyCase base{"base", mesh, clip};
    Mesh recoloured = mesh;
    recoloured.vertices[2].color.a = 121;
    Mesh retextured = mesh;
    retextured.texture = {TextureId::Kind::user, 7};
    const std::vector<KeyCase> cases{
        {"moved 1 px", rectangle(11, 10, 51, 40, translucent_blue), clip},
        {"one vertex colour", recoloured, clip},
        {"texture generation raised", mesh, clip, 1},
        {"clip size", mesh, {0, 0, 31, 30}},
        {"clip moved, same clipped size", mesh, {5, 0, 35, 30}},
        {"another texture", retextured, clip},
    };
    EXPECT_EQ(key_of(base), key_of({"same", mesh, clip})) << "the same mesh and clip must be reused";
    for (const KeyCase& c : cases) EXPECT_NE(key_of(c), key_of(base)) << c.what;

    // A user texture n and the managed texture n + 7340033 are different
    // textures, whatever their numbers add up to.
    Mesh user = mesh;
    user.texture = {TextureId::Kind::user, 5};
    Mesh managed = mesh;
    managed.texture = {TextureId::Kind::managed, 5 + 7340033};
    EXPECT_NE(key_of({"user", user, clip}), key_of({"managed", managed, clip}));
    Mesh high = mesh;
    high.texture = {TextureId::Kind::user, 5 + (std::uint64_t{1} << 32)};
    EXPECT_NE(key_of({"user", user, clip}), key_of({"high bits", high, clip}));

    // Repeats of one primitive in a frame are told apart by their number.
    EXPECT_NE(occurrence_key(key_of(base), 0), occurrence_key(key_of(base), 1));
}

TEST(PrimitiveLayer, BoxIsCutToClipAndFrameAndLimitedInSize) {
    const auto box_of = [](Bounds bounds, Rect clip, std::size_t frame_width) {
        return layer_box(clipped_box(bounds, clip, 1, frame_width, 100));
    };
    const Rect open{0, 0, 1e6F, 1e6F};
    // Partly left of and above the frame: the layer starts at the frame's
    // edge, not shifted.
    const std::optional<LayerBox> left = box_of({-30.5F, -2, 20.2F, 10}, open, 400);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->x0, 0U);
    EXPECT_EQ(left->width, 21U);
    EXPECT_EQ(left->height, 10U);
    const std::optional<LayerBox> fractional = box_of({3.5F, 4.25F, 9.5F, 6}, {5, 0, 8.5F, 100}, 400);
    ASSERT_TRUE(fractional);
    EXPECT_EQ(fractional->x0, 5U);
    EXPECT_EQ(fractional->width, 4U);
    EXPECT_EQ(fractional->y0, 4U);
    // A clip that misses the mesh, and a mesh outside the frame.
    EXPECT_FALSE(box_of({10, 10, 20, 20}, {30, 0, 40, 100}, 400));
    EXPECT_FALSE(box_of({-50, 10, -20, 20}, open, 400));
    // The size limit counts clipped pixels: 10000 px cut to 800 is drawn.
    EXPECT_TRUE(box_of({0, 0, 10000, 1}, {0, 0, 800, 1}, 9000));
    EXPECT_TRUE(box_of({0, 0, 8192, 1}, open, 9000));
    EXPECT_FALSE(box_of({0, 0, 8193, 1}, open, 9000));
}

TEST(PrimitiveLayer, TilesListOnlyVisiblePixels) {
    // A layer over four tiles whose only visible pixel lies in the last.
    const LayerBox box{60, 60, 10, 10};
    std::vector<std::uint32_t> pixels(100, 0);
    const TileGrid grid = TileGrid::for_frame(130, 130);
    EXPECT_TRUE(covered_tiles(pixels, box, grid).empty());
    pixels[99] = 0x01000000;
    EXPECT_EQ(covered_tiles(pixels, box, grid), std::vector<std::uint32_t>{tile_name(1, 1)});
    pixels[0] = 0x01;
    EXPECT_EQ(covered_tiles(pixels, box, grid), (std::vector<std::uint32_t>{tile_name(0, 0), tile_name(1, 1)}));
    // Tiles past the grid are not listed.
    EXPECT_EQ(covered_tiles(pixels, box, TileGrid::for_frame(64, 64)), std::vector<std::uint32_t>{tile_name(0, 0)});
}

}  // namespace
}  // namespace ui_yazilim
