// Test support: a window's screenshot against a checked-in golden PNG. The
// screenshot's PNG is checked by other code than the one that wrote it (each
// chunk's CRC-32, the zlib stream's Adler-32 through zlib's inflate) and
// decoded by stb_image. A golden records the SHA-256 of the font files the
// window drew with, so a machine with other fonts skips instead of failing.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::testing {

// Straight-alpha RGBA, row after row.
struct RgbaImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;

    std::span<const std::uint8_t, 4> at(int x, int y) const {
        return std::span<const std::uint8_t, 4>(rgba.data() + (static_cast<std::size_t>(y) * width + x) * 4, 4);
    }
};

// Whether `pixel` shows exactly `colour` (anything with r, g and b, as a
// brand colour), whatever its alpha.
template <class Colour>
bool shows_colour(std::span<const std::uint8_t, 4> pixel, const Colour& colour) {
    return pixel[0] == colour.r && pixel[1] == colour.g && pixel[2] == colour.b;
}

// The image of a PNG file's bytes, or why it is not a sound PNG.
std::expected<RgbaImage, std::string> read_png(std::string_view png);
// The same of the file at `path`.
std::expected<RgbaImage, std::string> read_png_file(const std::filesystem::path& path);

// How far a screenshot may stray from its golden: painters of other makers
// differ at edges by a little, a wrong pixel differs by a lot.
struct GoldenTolerance {
    int channel = 2;              // a pixel is "within" when no channel differs more
    double share_within = 0.995;  // of all pixels
    int largest = 64;             // no channel of any pixel differs more
};

struct ImageDifference {
    double share_within = 0;  // of pixels within `GoldenTolerance::channel`
    int largest = 0;          // the largest channel difference
};
// Images of one size only.
ImageDifference image_difference(const RgbaImage& a, const RgbaImage& b, int channel);

struct GoldenCheck {
    enum class Kind : std::uint8_t { matches, differs, other_fonts, written };
    Kind kind = Kind::differs;
    std::string text;  // what was compared and how it came out
};

// Compares `shot` with the golden PNG `golden` drawn with `fonts`. A golden
// recorded with other font files (by SHA-256) gives `other_fonts`. With
// NORVALE_UPDATE_GOLDENS=1 in the environment the shot becomes the golden
// instead (compressed, with the fonts' record). A differing shot is written
// beside the test as "<golden name>.actual.png".
GoldenCheck check_golden(const RgbaImage& shot, const std::filesystem::path& golden,
                         std::span<const std::filesystem::path> fonts, GoldenTolerance tolerance = {});

// `check_golden` inside a test: the test skips when the golden was drawn
// with other fonts, and fails when the shot differs from it.
void expect_golden(const RgbaImage& shot, const std::filesystem::path& golden,
                   std::span<const std::filesystem::path> fonts, GoldenTolerance tolerance = {});

}  // namespace norvale::testing
