// A click on the banner in a real window on a private Xvfb, opening the
// announcement's link through xdg-open, whose generic mode runs $BROWSER: a
// recorder of its arguments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "base/files.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::ads {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Clicking while the second announcement shows opens the second link.
TEST(AdsBannerWindow, AClickOpensTheLinkOfTheAnnouncementShown) {
    const testing::XvfbServer xvfb("1024x768x24");
    ASSERT_TRUE(xvfb.running());
    const testing::TempDir dir("reklam-tikla");
    const auto recorder = dir.path() / "tarayici";
    const auto record = dir.path() / "acilanlar";
    const auto clock = dir.path() / "saat";
    std::ofstream(recorder) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << record.string() << "'\n";
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
    std::ofstream(clock) << 0;
    auto env = testing::window_environment(dir.path() / "home");
    env.insert(env.end(), {{"BROWSER", recorder.string()},
                           {"XDG_CURRENT_DESKTOP", std::nullopt},
                           {"DESKTOP_SESSION", std::nullopt},
                           {"APPDATA", dir.path().string()}});
    testing::ChildProgram window(BANNER_WINDOW, {"https://birinci.test/", "https://ikinci.test/", clock.string()}, env);
    const auto shown = testing::wait_for_window_of(window.pid());
    ASSERT_TRUE(shown) << window.err();
    std::ofstream(clock) << 3;            // the interval has passed: the second announcement comes
    std::this_thread::sleep_for(1200ms);  // within the banner's 500 ms redraw
    // The banner: 700 × 70 (a 1000 × 100 picture) above the panel's 14 at the bottom of 752 × 200.
    const auto click = testing::xdotool({"mousemove", "--window", std::to_string(*shown), "376", "151", "click", "1"});
    ASSERT_EQ(click.status, 0) << click.err;
    const auto deadline = Clock::now() + 10s;
    while (!std::filesystem::exists(record) && Clock::now() < deadline) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(files::read_file(record).value_or(std::nullopt), "https://ikinci.test/\n");
    window.send_signal(SIGTERM);
    window.wait(5s);
}

}  // namespace
}  // namespace norvale::ads
