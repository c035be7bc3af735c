#include <gtest/gtest.h>

#include "core/platform/display.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::platform {
namespace {

TEST(MonitorId, UpperCasedFnv1a) {
    EXPECT_EQ(monitor_id("DISPLAY1"), 0xfcfec84efc1077ccULL);
    EXPECT_EQ(monitor_id("display1"), 0xfcfec84efc1077ccULL);
    EXPECT_EQ(monitor_id("DISPLAY2"), 0xfcfecb4efc107ce5ULL);
    EXPECT_EQ(monitor_id(""), 0xcbf29ce484222325ULL);
}

TEST(NumberMonitors, PrimaryFirstWithLabels) {
    const auto monitors = number_monitors({{"left", -1920, 0, 1920, 1080, false}, {"main", 0, 0, 2560, 1440, true}});
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].index, 0);
    EXPECT_EQ(monitors[0].label, "Ekran 1 (2560x1440) • ana");
    EXPECT_EQ(monitors[0].id, monitor_id("main"));
    EXPECT_EQ(monitors[1].index, 1);
    EXPECT_EQ(monitors[1].label, "Ekran 2 (1920x1080)");
    EXPECT_EQ(monitors[1].left, -1920);
}

TEST(FindMonitor, ByIdThenOrigin) {
    auto listed = number_monitors({{"a", 0, 0, 1280, 720, true}, {"b", 1280, 0, 800, 600, false}});
    MonitorInfo current = listed[1];
    current.index = 7;
    current.width_px = 1024;  // the old size: refresh gives the new one
    auto found = find_monitor(listed, current);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->width_px, 800);
    EXPECT_EQ(found->index, 7);
    current.id = 0;
    EXPECT_EQ(find_monitor(listed, current)->id, monitor_id("b"));
    current.left = 5;
    EXPECT_FALSE(find_monitor(listed, current));
}

TEST(FitDisplayMode, TargetAndModeChoice) {
    MonitorInfo limit;
    limit.width_px = 1920, limit.height_px = 1080;
    EXPECT_EQ(fit_target(1280, 720, 1.5, limit), (std::pair<std::uint32_t, std::uint32_t>{1920, 1080}));
    EXPECT_EQ(fit_target(3000, 500, 1.0, limit), (std::pair<std::uint32_t, std::uint32_t>{1920, 500}));

    const DisplayMode current{1920, 1080, 32, 60};
    const std::vector<DisplayMode> modes = {{640, 480, 32, 60},  {1280, 720, 32, 75},  {1280, 720, 32, 59},
                                            {1600, 900, 16, 60}, {1920, 1080, 32, 60}, {800, 1280, 32, 60},
                                            {320, 200, 32, 60}};
    struct Case {
        std::pair<std::uint32_t, std::uint32_t> target;
        DisplayMode expected;
    };
    for (const Case& c : {Case{{1700, 1000}, {1280, 720, 32, 59}},  // closer frequency wins a tie
                          Case{{5000, 5000}, {1920, 1080, 32, 60}},
                          Case{{100, 100}, {640, 480, 32, 60}}}) {  // smaller than all: the smallest eligible
        const auto chosen = choose_display_mode(modes, current, c.target);
        ASSERT_TRUE(chosen);
        EXPECT_EQ(chosen->width, c.expected.width);
        EXPECT_EQ(chosen->height, c.expected.height);
        EXPECT_EQ(chosen->frequency, c.expected.frequency);
    }
    // A portrait display never takes a landscape mode.
    const auto portrait = choose_display_mode(modes, DisplayMode{1080, 1920, 32, 60}, {1920, 1920});
    ASSERT_TRUE(portrait);
    EXPECT_EQ(portrait->width, 800u);
    EXPECT_FALSE(choose_display_mode({{320, 200, 32, 60}}, current, {1920, 1080}));
}

TEST(ListMonitors, RealXServer) {
    testing::XvfbServer server("1600x900x24");
    ASSERT_TRUE(server.running());
    const auto monitors = list_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    EXPECT_EQ(monitors[0].width_px, 1600);
    EXPECT_EQ(monitors[0].height_px, 900);
    EXPECT_TRUE(monitors[0].primary);
    EXPECT_EQ(monitors[0].label, "Ekran 1 (1600x900) • ana");
    EXPECT_NE(monitors[0].id, 0u);
    const auto name = monitor_device_name(monitors[0]);
    ASSERT_TRUE(name);
    EXPECT_EQ(monitors[0].id, monitor_id(*name));
    const auto again = refresh_monitor(monitors[0]);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->id, monitors[0].id);

    MonitorInfo gone = monitors[0];
    gone.id = 42, gone.left = 9999;
    EXPECT_FALSE(refresh_monitor(gone));
    EXPECT_EQ(fit_display_mode(gone, 800, 600, monitors[0]).error().full_text(), "ekran aygıtı bulunamadı");
    // The wish equals the only mode Xvfb has: nothing changes.
    auto same = fit_display_mode(monitors[0], 1600, 900, monitors[0]);
    ASSERT_TRUE(same) << same.error().full_text();
    EXPECT_FALSE(same->has_value());
    restore_display_mode(monitors[0]);
}

TEST(ListMonitors, NoServerGivesEmptyList) {
    const char* old = std::getenv("DISPLAY");
    const std::string saved = old ? old : "";
    ::setenv("DISPLAY", ":65000", 1);
    EXPECT_TRUE(list_monitors().empty());
    if (old) {
        ::setenv("DISPLAY", saved.c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
}

}  // namespace
}  // namespace norvale::platform
