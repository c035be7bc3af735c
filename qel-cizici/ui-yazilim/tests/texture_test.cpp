#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>

#include "qel-cizici/panik.hpp"
#include "qel-cizici/ui-yazilim/pixel.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"
#include "qel-cizici/ui-yazilim/texel_sampling.hpp"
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

// The sampler's rule one channel and one step at a time, in f32.
std::uint32_t rule_sample(const Texture& t, float u, float v) {
    if (u == 0.0F && v == 0.0F) return t.corner_texel;
    const auto wrap = [&](float s) {
        if (t.options.wrap == Wrap::repeat) return s - std::trunc(s);
        if (t.options.wrap == Wrap::mirrored_repeat) return 2.0F * (std::fmod(s / 2.0F + 0.5F, 1.0F) - 0.5F);
        return s;
    };
    const float x = t.width_f * wrap(u) - 0.5F;
    const float y = t.height_f * wrap(v) - 0.5F;
    // floor as i32, saturating, NaN giving 0
    const auto below = [](float s) -> std::int64_t {
        if (std::isnan(s)) return 0;
        const float f = std::floor(s);
        if (f >= 0x1p31F) return std::numeric_limits<std::int32_t>::max();
        return f < -0x1p31F ? std::numeric_limits<std::int32_t>::min() : static_cast<std::int64_t>(f);
    };
    const std::int64_t xi = below(x);
    const std::int64_t yi = below(y);
    const auto at = [&](std::int64_t i, std::int64_t j) {
        const auto cx = std::clamp<std::int64_t>(i, 0, t.last_x);
        const auto cy = std::clamp<std::int64_t>(j, 0, t.last_y);
        return t.pixels[static_cast<std::size_t>(cy) * t.width + static_cast<std::size_t>(cx)];
    };
    if (t.options.magnification == Filter::nearest) return at(xi, yi);
    const float fx = x - static_cast<float>(xi);
    const float fy = y - static_cast<float>(yi);
    if (fx == 0.0F && fy == 0.0F) return at(xi, yi);
    const auto next = [](std::int64_t i) { return i == std::numeric_limits<std::int32_t>::max() ? -1 : i + 1; };
    const std::array<std::uint32_t, 4> texels{at(xi, yi), at(xi, next(yi)), at(next(xi), yi), at(next(xi), next(yi))};
    const std::array<float, 4> weights{(1.0F - fx) * (1.0F - fy), (1.0F - fx) * fy, fx * (1.0F - fy), fx * fy};
    std::uint32_t out = 0;
    for (int k = 0; k < 4; ++k) {
        float s = 0.0F;
        for (std::size_t i = 0; i < 4; ++i) s += weights[i] * static_cast<float>(channel(texels[i], k)) / 255.0F;
        s = s > 1.0F ? 1.0F : (s > 0.0F ? s : 0.0F);
        out |= static_cast<std::uint32_t>(std::min(s * 255.0F + 0.5F, 255.0F)) << (8 * k);
    }
    return out;
}

// The sampler blends the four channels at once and the draw loops find a
// row's texels once per row; both must give the rule's bytes everywhere,
// past the edges, in every wrap, at NaN and at huge coordinates too.
TEST(TextureSampler, GivesTheRulesBytesAtEveryCoordinate) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-2.5F, 3.5F);
    const std::array<float, 6> odd{
        std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e30F, 3e9F, 0.0F, -0.0F};
    for (int image = 0; image < 12; ++image) {
        const std::size_t w = 1 + random() % 9;
        const std::size_t h = 1 + random() % 9;
        std::vector<Rgba> texels(w * h);
        for (Rgba& t : texels) {
            const auto a = static_cast<std::uint8_t>(random() % 3 == 0 ? 255 : random() % 256);
            t = {static_cast<std::uint8_t>(random() % (a + 1U)), static_cast<std::uint8_t>(random() % (a + 1U)),
                 static_cast<std::uint8_t>(random() % (a + 1U)), a};
        }
        for (const Filter filter : {Filter::nearest, Filter::linear})
            for (const Wrap wrap : {Wrap::clamp_to_edge, Wrap::repeat, Wrap::mirrored_repeat}) {
                TextureStore store(image % 2 == 0);
                store.apply({{image_change(id, w, h, texels, {filter, filter, wrap, 0})}, {}});
                const Texture& t = *store.find(id);
                for (int i = 0; i < 2000; ++i) {
                    const float u = i % 7 == 0 ? odd[random() % odd.size()] : coordinate(random);
                    const float v = i % 11 == 0 ? odd[random() % odd.size()] : coordinate(random);
                    const std::uint32_t expected = rule_sample(t, u, v);
                    ASSERT_EQ(sample_texel(t, u, v), expected) << w << "x" << h << " u " << u << " v " << v;
                    ASSERT_EQ(sample_in_rows(texel_rows(t, v), u, v), expected) << "row of v " << v << ", u " << u;
                }
            }
    }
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
