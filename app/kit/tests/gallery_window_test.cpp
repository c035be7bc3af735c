// The kit's gallery in a real OpenGL window (llvmpipe) on a private Xvfb:
// its look in each script against the goldens, and its switch flipped by
// the pointer and by the keyboard, read back from the window mid-run.
#include <signal.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::kit {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const fs::path goldens = KIT_GOLDENS;
// The Arabic fall-back of a machine with the Noto fonts would draw the
// Arabic rows instead of DejaVu: its presence changes the record too.
const fs::path noto_arabic = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";

// A private X server with the pointer parked and a data folder.
class GalleryRun {
public:
    GalleryRun() { testing::park_pointer(); }

    std::vector<testing::EnvChange> environment(std::vector<testing::EnvChange> more = {}) const {
        auto env = testing::window_environment(dir.path() / "home");
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }

    testing::XvfbServer xvfb;
    testing::TempDir dir{"kit-galeri"};
};

class GalleryLook : public ::testing::TestWithParam<std::string> {};

// The screenshot of each script's atlas matches its golden.
TEST_P(GalleryLook, MatchesItsGolden) {
    const std::string& language = GetParam();
    GalleryRun run;
    ASSERT_TRUE(run.xvfb.running());
    const fs::path shot = run.dir.path() / "galeri.png";
    const auto result =
        testing::run_program(KIT_GALLERY_WINDOW, {run.dir.path().string(), language},
                             run.environment({{"QEL_CIZICI_GORUNTU", shot.string()}, {"QEL_CIZICI_GORUNTU_SN", "1"}}));
    ASSERT_EQ(result.status, 0) << result.err;
    const auto image = testing::read_png_file(shot);
    ASSERT_TRUE(image) << image.error();
    const std::vector<fs::path> fonts{testing::dejavu_sans, testing::dejavu_sans_bold, noto_arabic};
    testing::expect_golden(*image, goldens / ("galeri-" + language + ".png"), fonts);
}

INSTANTIATE_TEST_SUITE_P(Scripts, GalleryLook, ::testing::Values("tr", "ru", "ar"),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

constexpr std::array<std::uint8_t, 3> switch_off{214, 211, 224};

// The pixels of a switch's track at rest when off, and the first of them.
struct OffTracks {
    std::size_t pixels = 0;
    std::optional<std::pair<int, int>> first;
};

OffTracks off_tracks(const testing::RgbaImage& image) {
    OffTracks tracks;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const auto p = image.at(x, y);
            if (p[0] != switch_off[0] || p[1] != switch_off[1] || p[2] != switch_off[2]) continue;
            ++tracks.pixels;
            if (!tracks.first) tracks.first = {x, y};
        }
    }
    return tracks;
}

// Captures the window until it shows no off track (`none`) or some, for at
// most 5 s; the last capture's tracks.
OffTracks capture_until(std::uint32_t window, bool none) {
    OffTracks tracks;
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    do {
        tracks = off_tracks(testing::capture_window(window));
        if ((tracks.pixels == 0) == none) return tracks;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return tracks;
}

// A click on an off switch flips it, and every switch of the same value
// with it, in the captures that follow; Space then flips the switch the
// keyboard focus was moved to.
TEST(GalleryWindow, ASwitchFlipsOnAClickAndOnSpace) {
    GalleryRun run;
    ASSERT_TRUE(run.xvfb.running());
    testing::ChildProgram gallery(KIT_GALLERY_WINDOW, {run.dir.path().string(), "tr"}, run.environment());
    const auto window = testing::wait_for_window("Galeri");
    ASSERT_TRUE(window);
    const std::string id = std::to_string(*window);
    const OffTracks before = capture_until(*window, false);
    ASSERT_TRUE(before.first) << "no switch that is off";

    // Into the track from the first pixel of its straight top edge; the
    // click once the server has the pointer there.
    const auto [x, y] = *before.first;
    ASSERT_EQ(
        testing::xdotool({"mousemove", "--sync", "--window", id, std::to_string(x + 4), std::to_string(y + 11)}).status,
        0);
    ASSERT_EQ(testing::xdotool({"click", "1"}).status, 0);
    EXPECT_TRUE(gallery.wait_for_output("anahtarlar 1 1\n", 5s)) << gallery.out();
    EXPECT_EQ(capture_until(*window, true).pixels, 0U);
    testing::park_pointer();

    (void)testing::xdotool({"windowfocus", "--sync", id});
    for (const char* key : {"Right", "space"}) (void)testing::xdotool({"key", "--delay", "50", key});
    EXPECT_TRUE(gallery.wait_for_output("anahtarlar 1 0\n", 5s)) << gallery.out();
    EXPECT_GT(capture_until(*window, false).pixels, 0U);
    gallery.send_signal(SIGTERM);
    EXPECT_EQ(gallery.wait(), 0) << gallery.err();
}

}  // namespace
}  // namespace norvale::kit
