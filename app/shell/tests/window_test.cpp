#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "app/shell/tests/window_env.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;

class MainWindowTest : public testing::TempHome {};

// What xprop says of the shown window named exactly `title`, once there is one.
std::string icon_of_shown_window(const std::string& title) {
    const auto window = testing::wait_for_window(title, 10s);
    if (!window) return {};
    return testing::run_program("/usr/bin/xprop", {"-id", std::to_string(*window), "-notype", "32c", "_NET_WM_ICON"})
        .out;
}

// Main mode opens its window for real: titled "Norvale", with the brand's
// 256-pixel icon, its one line still printed.
TEST_F(MainWindowTest, MainModeShowsTheNorvaleWindowWithItsIcon) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    auto env = one_frame_window(temp_root, "3");
    env.emplace_back("NORVALE_UPDATE_URL", "");
    testing::ChildProgram norvale(NORVALE_EXE, {}, env);
    const std::string icon = icon_of_shown_window("Norvale");
    EXPECT_EQ(icon.rfind("_NET_WM_ICON = 256, 256, ", 0), 0U) << icon.substr(0, 80);
    EXPECT_EQ(norvale.wait(), 0) << norvale.err();
    EXPECT_EQ(norvale.out(), "Ana pencere henüz yapılmadı\n");
}

}  // namespace
}  // namespace norvale::app
