// Finding the changed rows of a captured picture: the row copy that compares
// as it copies, the joining of damaged rows, and the MIT-SHM duplication on a
// real X server handing over single-pixel changes anywhere on an odd-sized
// screen.
#include <gtest/gtest.h>

#include <chrono>

#include "core/platform/display.hpp"
#include "core/platform/screen_capture.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 13);
    return bytes;
}

// A change of one byte anywhere in a row, its first and last included, is
// reported as exactly that row, and copied.
TEST(CopyChangedRows, EverySingleChangedByteIsFound) {
    for (const std::size_t width : {1u, 3u, 37u}) {
        const std::size_t row_bytes = width * 4;
        constexpr std::uint32_t rows = 9;
        const std::vector<std::uint8_t> held = pattern(row_bytes * rows);
        for (std::uint32_t row = 0; row < rows; ++row) {
            for (const std::size_t byte : {std::size_t{0}, row_bytes / 2, row_bytes - 1}) {
                std::vector<std::uint8_t> screen = held;
                screen[row * row_bytes + byte] ^= 1;
                std::vector<std::uint8_t> picture = held;
                std::vector<RowSpan> changed;
                copy_changed_rows(screen, picture, row_bytes, {0, rows}, changed);
                EXPECT_EQ(changed, (std::vector<RowSpan>{{row, row + 1}})) << width << " px, row " << row;
                EXPECT_EQ(picture, screen) << width << " px, row " << row << ", byte " << byte;
            }
        }
    }
}

TEST(CopyChangedRows, RunsJoinAndRowsOutsideStayUntouched) {
    constexpr std::size_t row_bytes = 12;
    const std::vector<std::uint8_t> held = pattern(row_bytes * 10);
    std::vector<std::uint8_t> screen = held;
    for (const std::uint32_t row : {0u, 2u, 3u, 4u, 9u}) screen[row * row_bytes + 5] ^= 0xFF;
    std::vector<std::uint8_t> picture = held;
    std::vector<RowSpan> changed{{0, 1}};  // the first span of this call touches it
    copy_changed_rows(screen, picture, row_bytes, {1, 9}, changed);
    EXPECT_EQ(changed, (std::vector<RowSpan>{{0, 1}, {2, 5}}));
    EXPECT_EQ(picture[5], held[5]);                                  // row 0: outside the rows copied
    EXPECT_EQ(picture[9 * row_bytes + 5], held[9 * row_bytes + 5]);  // row 9 likewise
    EXPECT_EQ(picture[3 * row_bytes + 5], screen[3 * row_bytes + 5]);
}

TEST(MergedRowSpans, JoinsSortsAndCollapses) {
    struct Case {
        std::vector<RowSpan> spans;
        std::size_t max_spans;
        std::vector<RowSpan> merged;
    };
    const Case cases[] = {
        {{}, 4, {}},
        {{{5, 5}, {7, 6}}, 4, {}},                            // empty and reversed spans vanish
        {{{10, 20}, {0, 4}, {4, 6}}, 4, {{0, 6}, {10, 20}}},  // touching ones join
        {{{0, 10}, {2, 3}, {9, 15}}, 4, {{0, 15}}},           // contained and overlapping
        {{{0, 1}, {3, 4}, {6, 7}}, 2, {{0, 7}}},              // too many: one from first to last
        {{{0, 1}, {3, 4}}, 2, {{0, 1}, {3, 4}}},
    };
    for (const Case& c : cases) EXPECT_EQ(merged_row_spans(c.spans, c.max_spans), c.merged);
}

// On a screen of odd size, one pixel changed at each corner or in the middle
// comes over as a new image whose changed rows hold that row, and the
// picture then equals a plain copy of the screen.
TEST(Duplication, SinglePixelChangesAnywhereAreHandedOver) {
    constexpr int kW = 161, kH = 97;
    testing::XvfbServer server("161x97x24");
    ASSERT_TRUE(server.running());
    testing::ScreenPainter painter(0x336699);
    auto device = create_duplication_device();
    ASSERT_TRUE(device) << device.error().full_text();
    auto duplication = (*device)->duplicate_output(list_monitors().at(0));
    ASSERT_TRUE(duplication) << duplication.error().full_text();
    auto copier = open_screen_copier(0, 0, kW, kH);
    ASSERT_TRUE(copier);
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> screen(std::size_t{kW} * kH * 4);

    auto first = (*duplication)->acquire_next_frame(1000ms, picture);
    ASSERT_TRUE(first) << first.error().full_text();
    ASSERT_TRUE(first->new_image);
    EXPECT_EQ(first->changed_rows, (std::vector<RowSpan>{{0, kH}}));

    std::uint32_t colour = 0x000000;
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{kW - 1, 0}, std::pair{0, kH - 1}, std::pair{kW - 1, kH - 1},
                               std::pair{kW / 2, kH / 2}}) {
        colour += 0x102030;
        const xcb_rectangle_t pixel{std::int16_t(x), std::int16_t(y), 1, 1};
        painter.fill(colour, {&pixel, 1});
        painter.sync();
        auto frame = (*duplication)->acquire_next_frame(1000ms, picture);
        ASSERT_TRUE(frame) << frame.error().full_text();
        ASSERT_TRUE(frame->new_image) << x << "," << y;
        const auto row = static_cast<std::uint32_t>(y);
        EXPECT_EQ(frame->changed_rows, (std::vector<RowSpan>{{row, row + 1}})) << x << "," << y;
        ASSERT_TRUE((*copier)->copy(screen));
        EXPECT_EQ(picture, screen) << x << "," << y;
    }
}

}  // namespace
}  // namespace norvale::platform
