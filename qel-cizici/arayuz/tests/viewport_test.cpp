#include "qel-cizici/arayuz/viewport.hpp"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None) would take.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/extensions/shape.h>

#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

class ViewportCommands : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("pencere", 0, 0, 64, 48, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
    }
    void TearDown() override {
        if (window != nullptr) SDL_DestroyWindow(window);
        SDL_Quit();
    }

    // How many rectangles take the pointer's events on the X window.
    int input_rectangles() {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        EXPECT_EQ(SDL_GetWindowWMInfo(window, &info), SDL_TRUE);
        int count = -1;
        int ordering = 0;
        XRectangle* rectangles =
            XShapeGetRectangles(info.info.x11.display, info.info.x11.window, ShapeInput, &count, &ordering);
        if (rectangles != nullptr) XFree(rectangles);
        return count;
    }

    norvale::testing::XvfbServer xvfb;
    SDL_Window* window = nullptr;
};

TEST_F(ViewportCommands, ChangeTheWindowAndLeaveTheLoopsActions) {
    bool shot = false;
    std::vector<ViewportCommand> commands;
    commands.emplace_back(InnerSizeCommand{150, 100});
    commands.emplace_back(MinInnerSizeCommand{40, 30});
    commands.emplace_back(TitleCommand{"Başlık"});
    commands.emplace_back(CopyCommand{});
    commands.emplace_back(ScreenshotCommand{[&](const ui_yazilim::Image&) { shot = true; }});
    commands.emplace_back(CancelCloseCommand{});
    commands.emplace_back(VisibleCommand{true});
    commands.emplace_back(VisibleCommand{false});
    commands.emplace_back(MousePassthroughCommand{true});
    auto applied = apply_viewport_commands(*window, 2, std::move(commands));

    EXPECT_TRUE(applied.close_cancelled);
    EXPECT_EQ(applied.visible, false);
    ASSERT_EQ(applied.actions.size(), 2U);
    EXPECT_TRUE(std::holds_alternative<CopyCommand>(applied.actions[0]));
    std::get<ScreenshotCommand>(applied.actions[1]).on_image({});
    EXPECT_TRUE(shot);

    SDL_PumpEvents();
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(window, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(300, 200));
    SDL_GetWindowMinimumSize(window, &width, &height);
    EXPECT_EQ(std::pair(width, height), std::pair(80, 60));
    EXPECT_STREQ(SDL_GetWindowTitle(window), "Başlık");
    EXPECT_NE(SDL_GetWindowFlags(window) & SDL_WINDOW_HIDDEN, 0U);
    EXPECT_EQ(input_rectangles(), 0);

    std::vector<ViewportCommand> back;
    back.emplace_back(MousePassthroughCommand{false});
    apply_viewport_commands(*window, 1, std::move(back));
    EXPECT_EQ(input_rectangles(), 1);
}

}  // namespace
}  // namespace qel_cizici
