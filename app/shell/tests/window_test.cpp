#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "app/shell/tests/window_env.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;

class MainWindowTest : public testing::TempHome {};

// The id of the shown window named exactly `title`, once there is one.
std::string shown_window(const std::string& title) {
    const auto window = testing::wait_for_window(title, 10s);
    return window ? std::to_string(*window) : std::string();
}

std::string xprop(const std::string& id, const std::vector<std::string>& what) {
    std::vector<std::string> args = {"-id", id};
    args.insert(args.end(), what.begin(), what.end());
    return testing::run_program("/usr/bin/xprop", args).out;
}

// Main mode opens the main window: titled "Norvale", 1000 x 700 with a
// minimum of 820 x 580, with the brand's 256-pixel icon; it prints nothing.
TEST_F(MainWindowTest, MainModeShowsTheMainWindowWithItsTitleSizeLimitsAndIcon) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    auto env = one_frame_window(temp_root, "3");
    env.emplace_back("NORVALE_UPDATE_URL", "");
    // Its own lock and raise listener: other tests run main mode meanwhile.
    const auto runtime_dir = make_runtime_dir();
    env.emplace_back("XDG_RUNTIME_DIR", runtime_dir.string());
    testing::ChildProgram norvale(NORVALE_EXE, {}, env);
    const std::string id = shown_window("Norvale");
    ASSERT_FALSE(id.empty());
    const std::string icon = xprop(id, {"-notype", "32c", "_NET_WM_ICON"});
    EXPECT_EQ(icon.rfind("_NET_WM_ICON = 256, 256, ", 0), 0U) << icon.substr(0, 80);
    const std::string geometry = testing::run_program("/usr/bin/xwininfo", {"-id", id}).out;
    EXPECT_NE(geometry.find("  Width: 1000\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("  Height: 700\n"), std::string::npos) << geometry;
    const std::string hints = xprop(id, {"WM_NORMAL_HINTS"});
    EXPECT_NE(hints.find("program specified minimum size: 820 by 580"), std::string::npos) << hints;
    EXPECT_EQ(xprop(id, {"WM_NAME"}), "WM_NAME(STRING) = \"Norvale\"\n");
    EXPECT_EQ(norvale.wait(), 0) << norvale.err();
    EXPECT_EQ(norvale.out(), "");
}

}  // namespace
}  // namespace norvale::app
