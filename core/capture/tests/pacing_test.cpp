#include "core/capture/pacing.hpp"

#include <gtest/gtest.h>

#include "core/capture/pointer_drawing.hpp"

namespace norvale::capture {
namespace {

using namespace std::chrono_literals;

TEST(Pacing, ResendShortcut) {
    struct Case {
        bool congested, pending, resend, has_picture, taken;
    };
    for (const Case& c : {Case{false, false, true, true, true}, Case{false, true, false, true, true},
                          Case{true, true, true, true, false}, Case{false, true, true, false, false},
                          Case{false, false, false, true, false}}) {
        PacingState s;
        s.congested = c.congested, s.pending = c.pending, s.resend = c.resend, s.has_picture = c.has_picture;
        EXPECT_EQ(take_resend(s), c.taken);
        if (c.taken) {
            EXPECT_FALSE(s.pending || s.resend);
        }
    }
}

TEST(Pacing, ChangesCongestionAndRefreshes) {
    const auto t0 = Clock::now();
    PacingState s;
    s.last_encode = t0;
    s.refresh_count = 2;
    s.congested = true;
    EXPECT_FALSE(encode_after_capture(s, true, t0));  // held back, remembered
    EXPECT_TRUE(s.pending);
    EXPECT_EQ(s.refresh_count, 0u);
    s.congested = false;
    EXPECT_TRUE(encode_after_capture(s, true, t0));

    // Unchanged: at most three re-sends, each more than 250 ms after the last encode.
    EXPECT_FALSE(encode_after_capture(s, false, t0 + 250ms));
    int sent = 0;
    auto now = t0;
    for (int i = 0; i < 6; ++i) {
        now += 251ms;
        if (encode_after_capture(s, false, now)) {
            ++sent;
            s.last_encode = now;
        }
    }
    EXPECT_EQ(sent, 3);
    s.refresh_count = 0;
    s.congested = true;
    EXPECT_FALSE(encode_after_capture(s, false, now + 1s));
}

platform::PointerShape shape(platform::PointerShapeType type, std::uint32_t w, std::uint32_t h, std::uint32_t pitch,
                             std::vector<std::uint8_t> bytes) {
    return {type, w, h, pitch, 0, 0, std::move(bytes)};
}

TEST(PointerDrawing, MonochromeMasks) {
    // 32 × 64 monochrome: 32 AND rows over 32 XOR rows, 4 bytes a row.
    std::vector<std::uint8_t> masks(4 * 64, 0xFF);                           // AND 1 everywhere
    for (int r = 32; r < 64; ++r) std::fill_n(masks.begin() + r * 4, 4, 0);  // XOR 0
    masks[0] = 0x7F;                                                         // row 0, column 0: AND 0
    masks[32 * 4] = 0xC0;                                                    // XOR row 0: columns 0 and 1 set
    std::vector<std::uint8_t> picture(100 * 100 * 4, 0x40);
    auto area = draw_pointer(picture, 100, 100, shape(platform::PointerShapeType::monochrome, 32, 64, 4, masks),
                             {10, 20, true});
    ASSERT_TRUE(area);
    EXPECT_EQ(area->height, 32u);
    auto at = [&](int x, int y, int c) { return picture[(y * 100 + x) * 4 + c]; };
    EXPECT_EQ(at(10, 20, 0), 0xFF);  // AND 0, XOR 1: white
    EXPECT_EQ(at(11, 20, 1), 0xBF);  // AND 1, XOR 1: inverted
    EXPECT_EQ(at(12, 20, 2), 0x40);  // AND 1, XOR 0: unchanged
    EXPECT_EQ(at(10, 20, 3), 0x40);  // alpha untouched
    restore_covered(picture, 100, *area);
    EXPECT_EQ(picture, std::vector<std::uint8_t>(100 * 100 * 4, 0x40));
}

TEST(PointerDrawing, ColourShapesAndEdges) {
    std::vector<std::uint8_t> white(8 * 8 * 4, 255);
    // Colour pointer of 2x2 pixels, each alpha 128, blue 0 green 100 red 200.
    const std::vector<std::uint8_t> colour{0, 100, 200, 128, 0, 100, 200, 128, 0, 100, 200, 128, 0, 100, 200, 128};
    auto area = draw_pointer(white, 8, 8, shape(platform::PointerShapeType::color, 2, 2, 8, colour), {-1, 7, true});
    ASSERT_TRUE(area);
    EXPECT_EQ(area->x, 0u);       // a negative coordinate counts as 0
    EXPECT_EQ(area->height, 1u);  // clipped at the bottom
    const std::uint8_t* p = &white[(7 * 8) * 4];
    EXPECT_EQ(p[0], (0 * 128 + 255 * 127) / 255);
    EXPECT_EQ(p[1], (100 * 128 + 255 * 127) / 255);
    EXPECT_EQ(p[2], (200 * 128 + 255 * 127) / 255);

    std::vector<std::uint8_t> picture(4 * 4 * 4, 0x0F);
    const std::vector<std::uint8_t> masked{0xF0, 0xF0, 0xF0, 1, 9, 8, 7, 0};
    ASSERT_TRUE(
        draw_pointer(picture, 4, 4, shape(platform::PointerShapeType::masked_color, 2, 1, 8, masked), {0, 0, true}));
    EXPECT_EQ(picture[0], 0xFF);  // mask set: XOR
    EXPECT_EQ(picture[4], 9);     // mask clear: replaced

    EXPECT_FALSE(draw_pointer(picture, 4, 4, shape(platform::PointerShapeType::color, 2, 2, 8, colour), {4, 0, true}));
    EXPECT_FALSE(draw_pointer(picture, 4, 4, shape(platform::PointerShapeType::color, 2, 2, 8, colour), {0, 0, false}));
    // A shape whose pitch claims more than its bytes hold is drawn only where it has bytes.
    EXPECT_TRUE(draw_pointer(picture, 4, 4, shape(platform::PointerShapeType::color, 4, 4, 64, colour), {0, 0, true}));
}

}  // namespace
}  // namespace norvale::capture
