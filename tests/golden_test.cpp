// The window tests' golden comparison: its tolerance at the edges, the font
// record that turns a machine with other fonts into a skip, and the update
// mode that writes a golden.
#include "tests/support/golden.hpp"

#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace norvale::testing {
namespace {

namespace fs = std::filesystem;
using Kind = GoldenCheck::Kind;

// 20 x 10 pixels of a few colours.
RgbaImage pattern() {
    RgbaImage image{20, 10, {}};
    for (int i = 0; i < 200; ++i) {
        image.rgba.insert(image.rgba.end(),
                          {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(i * 3),
                           static_cast<std::uint8_t>(255 - i), static_cast<std::uint8_t>(100 + i / 4)});
    }
    return image;
}

// `image` with channel `channel` of its first `count` pixels moved by `by`.
RgbaImage changed(RgbaImage image, int count, int by, int channel = 0) {
    for (int i = 0; i < count; ++i) {
        auto& byte = image.rgba[static_cast<std::size_t>(i) * 4 + channel];
        byte = static_cast<std::uint8_t>(byte < 128 ? byte + by : byte - by);
    }
    return image;
}

class Golden : public ::testing::Test {
protected:
    void SetUp() override {
        // A differing shot is written to the working folder.
        fs::current_path(dir.path());
        std::ofstream(font) << "font one";
        ::setenv("NORVALE_UPDATE_GOLDENS", "1", 1);
        ASSERT_EQ(check_golden(pattern(), golden, fonts).kind, Kind::written);
        ::unsetenv("NORVALE_UPDATE_GOLDENS");
    }
    void TearDown() override { fs::current_path(working_folder); }

    fs::path working_folder = fs::current_path();
    TempDir dir{"golden"};
    fs::path font = dir.path() / "font.ttf";
    std::vector<fs::path> fonts{font};
    fs::path golden = dir.path() / "g.png";
};

// One pixel of 200 may stray by any amount up to 64; more, or one beyond
// 64, or another size differs.
TEST_F(Golden, TheToleranceHoldsAtItsEdges) {
    struct Case {
        RgbaImage shot;
        Kind kind;
    };
    RgbaImage smaller = pattern();
    smaller.height = 9;
    smaller.rgba.resize(20 * 9 * 4);
    for (const auto& [shot, kind] : {
             Case{pattern(), Kind::matches},
             Case{changed(pattern(), 200, 2, 3), Kind::matches},
             Case{changed(pattern(), 1, 64), Kind::matches},
             Case{changed(pattern(), 1, 65), Kind::differs},
             Case{changed(pattern(), 2, 3, 1), Kind::differs},
             Case{smaller, Kind::differs},
         }) {
        const auto check = check_golden(shot, golden, fonts);
        EXPECT_EQ(check.kind, kind) << check.text;
    }
}

// A golden drawn with another font file, by content, is no verdict on this machine.
TEST_F(Golden, OtherFontsSkip) {
    std::ofstream(font) << "font two";
    const auto check = check_golden(changed(pattern(), 100, 100), golden, fonts);
    EXPECT_EQ(check.kind, Kind::other_fonts) << check.text;
    EXPECT_NE(check.text.find(font.string()), std::string::npos) << check.text;
}

}  // namespace
}  // namespace norvale::testing
