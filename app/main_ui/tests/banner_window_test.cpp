// The announcement banner in the main window: the program in main mode under
// its own Xvfb, its feed and picture served by a local web server, and the
// window's pixels read back over XCB.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb_image_write.h>

#include <gtest/gtest.h>

#include "tests/support/https_server.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;

constexpr std::array<std::uint8_t, 3> magenta{255, 0, 255};

void append_to(void* context, void* data, int size) {
    static_cast<std::string*>(context)->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

std::string magenta_png(int width, int height) {
    std::vector<std::uint8_t> pixels;
    for (int i = 0; i < width * height; ++i) pixels.insert(pixels.end(), {magenta[0], magenta[1], magenta[2], 255});
    std::string out;
    stbi_write_png_to_func(append_to, &out, width, height, 4, pixels.data(), width * 4);
    return out;
}

// The pixels of exactly the picture's colour in the window's bottom 100
// rows right of the rail.
int magenta_at_bottom(const testing::RgbaImage& shot) {
    int count = 0;
    for (int y = std::max(0, shot.height - 100); y < shot.height; ++y) {
        for (int x = 226; x < shot.width; ++x) {
            const auto pixel = shot.at(x, y);
            count += static_cast<int>(pixel[0] == magenta[0] && pixel[1] == magenta[1] && pixel[2] == magenta[2]);
        }
    }
    return count;
}

class MainBannerTest : public testing::TempHome {};

// A feed with one announcement: its picture fills the banner at the bottom
// of the content area (about 720 wide, a 10:1 picture: about 72 high).
TEST_F(MainBannerTest, TheFeedsAnnouncementShowsAtTheBottomOfTheContent) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    testing::TestWebServer server;
    server.serve("/resim.png", {.body = magenta_png(1000, 100)});
    server.serve("/reklam", {.body = R"({"aktif":true,"reklamlar":[{"id":1,"baslik":"t","resim":")" +
                                     server.http_url("/resim.png") + R"(","link":"https://l.test/"}]})"});
    const auto runtime_dir = make_runtime_dir();
    auto env = testing::window_environment(home_path);
    env.insert(env.end(), {{"NORVALE_ADS_URL", server.http_url("/reklam")}, {"XDG_RUNTIME_DIR", runtime_dir.string()}});
    testing::ChildProgram window(NORVALE_EXE, {}, env);
    const auto id = testing::wait_for_window("Norvale");
    ASSERT_TRUE(id.has_value()) << window.err();
    testing::park_pointer();
    int shown = 0;
    EXPECT_TRUE(testing::eventually(
        [&] {
            shown = magenta_at_bottom(testing::capture_window(*id));
            return shown > 600 * 60;
        },
        15s))
        << shown << " pixels of the picture";
    window.send_signal(SIGTERM);
    window.wait(10s);
}

}  // namespace
}  // namespace norvale::main_ui
