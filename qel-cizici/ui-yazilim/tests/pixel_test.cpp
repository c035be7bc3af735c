#include "qel-cizici/ui-yazilim/pixel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "qel-cizici/ui-yazilim/draw_loop.hpp"

namespace ui_yazilim {
namespace {

constexpr std::uint32_t px(std::uint32_t r, std::uint32_t g, std::uint32_t b, std::uint32_t a) {
    return r | g << 8 | b << 16 | a << 24;
}

TEST(PixelRules, DivisionBy255RoundsExactly) {
    for (const auto& [p, want] : {std::pair{65025U, 255U}, {32640U, 128U}, {127U, 0U}, {128U, 1U}, {0U, 0U}})
        EXPECT_EQ(div255(p), want) << p;
    // Against the rounded quotient over the whole range, with its no-tie claim.
    for (std::uint32_t p = 0; p <= 65025; ++p) ASSERT_EQ(div255(p), (2 * p + 255) / 510) << p;
}

TEST(PixelRules, SourceOverAndTint) {
    struct Case {
        std::uint32_t src, dst, want;
    };
    for (const Case& c : {
             Case{px(64, 64, 64, 128), px(200, 100, 0, 255), px(164, 114, 64, 255)},
             // Alpha 0 adds, saturating: the toolkit's fringe colour at alpha 0.
             Case{px(10, 0, 0, 0), px(250, 3, 4, 5), px(255, 3, 4, 5)},
             Case{px(10, 20, 30, 0), px(250, 250, 250, 250), px(255, 255, 255, 250)},
             // Alpha 255 replaces, alpha included.
             Case{px(1, 2, 3, 255), px(200, 100, 50, 7), px(1, 2, 3, 255)},
         })
        EXPECT_EQ(premul_over(c.src, c.dst), c.want) << std::hex << c.src << " over " << c.dst;
    EXPECT_EQ(tint(px(255, 128, 0, 255), px(128, 128, 128, 128)), px(128, 64, 0, 128));
}

TEST(PixelRules, ConversionsSaturateAndTakeNanAsZero) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // An interpolated colour as bytes, through an opaque white texel.
    EXPECT_EQ(shaded(_mm_setr_ps(1.02F, -0.01F, nan, 0.5F), 0xFFFFFFFFU), px(255, 0, 0, 128));
    EXPECT_EQ(shaded(_mm_setr_ps(inf, -inf, 1.0F, 0.0F), 0xFFFFFFFFU), px(255, 0, 255, 0));
    EXPECT_EQ(saturating_i64(nan), 0);
    EXPECT_EQ(saturating_i64(inf), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(saturating_i64(-inf), std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(saturating_i64(-1.7F), -1);
    EXPECT_EQ(saturating_i32(3e9F), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_i32(-3e9F), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_u64(-5.0F), 0U);
    EXPECT_EQ(min_ignoring_nan(nan, 2.0F), 2.0F);
    EXPECT_EQ(max_ignoring_nan(3.0F, nan), 3.0F);
}

// The shaded fills take the four channels of an interpolated colour at
// once; each must be the one-channel rule's byte.
TEST(PixelRules, ShadingTakesEachChannelByTheOneChannelRule) {
    const auto rule = [](float c, std::uint32_t texel_channel) {
        const float clamped = c > 1.0F ? 1.0F : (c > 0.0F ? c : 0.0F);
        return div255(static_cast<std::uint32_t>(std::floor(clamped * 255.0F + 0.5F)) * texel_channel);
    };
    std::mt19937 random(3);
    std::uniform_real_distribution<float> colour(-0.2F, 1.2F);
    for (int i = 0; i < 100000; ++i) {
        const std::array<float, 4> c{colour(random), colour(random), colour(random), colour(random)};
        const auto texel = static_cast<std::uint32_t>(random());
        std::uint32_t want = 0;
        for (int k = 0; k < 4; ++k) want |= rule(c[static_cast<std::size_t>(k)], channel(texel, k)) << (8 * k);
        ASSERT_EQ(shaded(_mm_loadu_ps(c.data()), texel), want) << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
    }
}

}  // namespace
}  // namespace ui_yazilim
