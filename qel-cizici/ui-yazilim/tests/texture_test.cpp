#include <gtest/gtest.h>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"
#include "qel-cizici/ui-yazilim/texture_store.hpp"

namespace ui_yazilim {
namespace {

using testing::image_change;

constexpr TextureId id{TextureId::Kind::user, 7};

// A row of four opaque texels whose red bytes are 10, 20, 30, 40.
Texture row_of_four(Filter filter, Wrap wrap) {
    TextureStore store(false);
    store.apply({{image_change(id, 4, 1, {{10, 0, 0, 255}, {20, 0, 0, 255}, {30, 0, 0, 255}, {40, 0, 0, 255}},
                               {filter, filter, wrap, 0})},
                 {}});
    return *store.find(id);
}

TEST(TextureSampler, WrapsAndFilters) {
    struct Case {
        Filter filter;
        Wrap wrap;
        float u;
        std::uint32_t red;
    };
    for (const Case& c : {
             Case{Filter::nearest, Wrap::clamp_to_edge, 1.0F, 40},  // x = 3.5 reads texel 3
             Case{Filter::nearest, Wrap::clamp_to_edge, -0.2F, 10},
             Case{Filter::nearest, Wrap::repeat, 1.4F, 20},  // as 0.4: x = 1.1
             Case{Filter::nearest, Wrap::repeat, -0.25F, 10},
             Case{Filter::nearest, Wrap::mirrored_repeat, 0.4F, 20},
             Case{Filter::nearest, Wrap::mirrored_repeat, 1.25F, 10},
             Case{Filter::linear, Wrap::clamp_to_edge, 0.375F, 20},  // on a centre: no rounding
             Case{Filter::linear, Wrap::clamp_to_edge, 0.25F, 15},   // halfway between 10 and 20
             Case{Filter::linear, Wrap::repeat, 1.25F, 15},          // as 0.25
             Case{Filter::linear, Wrap::clamp_to_edge, 0.0F, 10},    // texel -1 clamps to 0
             Case{Filter::linear, Wrap::repeat, -0.0F, 10},
         })
        EXPECT_EQ(channel(sample_texel(row_of_four(c.filter, c.wrap), c.u, 0.5F), 0), c.red)
            << "filter " << int(c.filter) << " wrap " << int(c.wrap) << " u " << c.u;
}

TEST(TextureSampler, HalfwayBetweenBlackAndWhiteRoundsUpAndCornerIsOneLoad) {
    TextureStore store(false);
    store.apply({{image_change(id, 2, 1, {{0, 0, 0, 0}, {255, 255, 255, 255}},
                               {Filter::linear, Filter::linear, Wrap::repeat, 0})},
                 {}});
    const Texture& t = *store.find(id);
    EXPECT_EQ(sample_texel(t, 0.5F, 0.5F), 0x80808080U);
    // Linear repeat at (0, 0) would blend the two; the corner shortcut does not.
    EXPECT_EQ(sample_texel(t, 0.0F, 0.0F), 0U);
}

TEST(TextureStore, WholeImagesPatchesFreesAndGenerations) {
    TextureStore store(false);
    store.apply({{image_change(id, 2, 2, std::vector<Rgba>(4, {1, 1, 1, 1}))}, {}});
    const std::uint32_t* first_pixels = store.find(id)->pixels.data();
    const TextureOptions nearest{Filter::nearest, Filter::nearest, Wrap::repeat, 0};
    store.apply({{image_change(id, 2, 2, std::vector<Rgba>(4, {9, 9, 9, 9}), nearest)}, {}});
    // The same size is overwritten in place: same pixel list, new texels, options and corner.
    EXPECT_EQ(store.find(id)->pixels.data(), first_pixels);
    EXPECT_EQ(store.find(id)->options, nearest);
    EXPECT_EQ(store.find(id)->corner_texel, 0x09090909U);
    store.apply({{{id, {{1, 1, {{5, 5, 5, 5}}}, {}, std::array<std::size_t, 2>{0, 0}}}}, {}});
    EXPECT_EQ(sample_texel(*store.find(id), 0, 0), 0x05050505U);
    EXPECT_EQ(store.find(id)->options, nearest);  // a patch keeps the options
    EXPECT_EQ(store.generation(id), 3U);

    const TextureId unknown{TextureId::Kind::user, 8};
    store.apply({{{unknown, {{1, 1, {{5, 5, 5, 5}}}, {}, std::array<std::size_t, 2>{0, 0}}}}, {}});
    EXPECT_EQ(store.find(unknown), nullptr);
    EXPECT_EQ(store.generation(unknown), 1U);

    store.apply({{image_change(id, 3, 1, std::vector<Rgba>(3, {2, 2, 2, 2}))}, {}});
    EXPECT_EQ(store.find(id)->width, 3U);
    store.free({{}, {id, TextureId{TextureId::Kind::user, 99}}});
    EXPECT_EQ(store.find(id), nullptr);
    EXPECT_EQ(store.generation(id), 0U);
}

TEST(TextureStore, ImageWithoutTexelsRemovesTheTexture) {
    TextureStore store(false);
    store.apply({{image_change(id, 1, 1, {{1, 2, 3, 4}}), image_change(id, 0, 5, {})}, {}});
    EXPECT_EQ(store.find(id), nullptr);
    EXPECT_TRUE(store.empty());
}

TEST(TextureStore, CallerErrorsAreFaults) {
    TextureStore store(false);
    EXPECT_THROW(store.apply({{image_change(id, 2, 2, std::vector<Rgba>(3))}, {}}), qel_cizici::Panik);
    store.apply({{image_change(id, 4, 2, std::vector<Rgba>(8))}, {}});
    // Past the right edge of row 0: it would land, unnoticed, in row 1.
    EXPECT_THROW(store.apply({{{id, {{2, 1, std::vector<Rgba>(2)}, {}, std::array<std::size_t, 2>{3, 0}}}}, {}}),
                 qel_cizici::Panik);
    EXPECT_THROW(store.apply({{{id, {{1, 1, std::vector<Rgba>(1)}, {}, std::array<std::size_t, 2>{0, 2}}}}, {}}),
                 qel_cizici::Panik);
}

TEST(TextureStore, SwapsRedAndBlueInSmallAndPooledImages) {
    for (const std::size_t side : {std::size_t{3}, std::size_t{300}}) {  // below and above the pool's threshold
        TextureStore store(true);
        std::vector<Rgba> texels(side * side);
        for (std::size_t i = 0; i < texels.size(); ++i) texels[i] = {static_cast<std::uint8_t>(i), 0, 255, 255};
        store.apply({{image_change(id, side, side, texels)}, {}});
        store.apply({{image_change(id, side, side, texels)}, {}});  // and in place
        const Texture& t = *store.find(id);
        for (std::size_t i = 0; i < texels.size(); ++i)
            ASSERT_EQ(t.pixels[i], 0xFF0000FFU | (i & 0xFFU) << 16) << side << " " << i;
    }
}

}  // namespace
}  // namespace ui_yazilim
