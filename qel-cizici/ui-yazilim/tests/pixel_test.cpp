#include "qel-cizici/ui-yazilim/pixel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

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
    EXPECT_EQ(channel_byte(1.02F), 255U);
    EXPECT_EQ(channel_byte(-0.01F), 0U);
    EXPECT_EQ(channel_byte(nan), 0U);
    EXPECT_EQ(channel_byte(0.5F), 128U);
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

}  // namespace
}  // namespace ui_yazilim
