#include "qel-cizici/arayuz/viewport.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/extensions/shape.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "base/overloaded.hpp"

namespace qel_cizici {
namespace {

int to_pixels(float points, float pixels_per_point) {
    return static_cast<int>(std::lround(std::max(points, 0.0F) * pixels_per_point));
}

// SDL has no input-transparent window: on X11 an empty input shape lets
// every pointer event through; the default shape takes them again.
void set_mouse_passthrough(SDL_Window& window, bool on) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(&window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    if (on) {
        XShapeCombineRectangles(display, info.info.x11.window, ShapeInput, 0, 0, nullptr, 0, ShapeSet, Unsorted);
    } else {
        XShapeCombineMask(display, info.info.x11.window, ShapeInput, 0, 0, None, ShapeSet);
    }
    XFlush(display);
}

void apply_to_window(SDL_Window& window, float pixels_per_point, const ViewportCommand& command) {
    std::visit(
        norvale::Overloaded{
            [&](const OuterPositionCommand& position) {
                SDL_SetWindowPosition(&window, static_cast<int>(std::lround(position.x * pixels_per_point)),
                                      static_cast<int>(std::lround(position.y * pixels_per_point)));
            },
            [&](const InnerSizeCommand& size) {
                SDL_SetWindowSize(&window, to_pixels(size.width, pixels_per_point),
                                  to_pixels(size.height, pixels_per_point));
            },
            [&](const MinInnerSizeCommand& size) {
                SDL_SetWindowMinimumSize(&window, to_pixels(size.width, pixels_per_point),
                                         to_pixels(size.height, pixels_per_point));
            },
            [&](const TitleCommand& title) { SDL_SetWindowTitle(&window, title.title.c_str()); },
            [&](const VisibleCommand& visible) {
                if (visible.visible) {
                    SDL_ShowWindow(&window);
                } else {
                    SDL_HideWindow(&window);
                }
            },
            [&](const FocusCommand&) { SDL_RaiseWindow(&window); },
            [&](const MinimizedCommand& minimized) {
                if (minimized.minimized) {
                    SDL_MinimizeWindow(&window);
                } else {
                    SDL_RestoreWindow(&window);
                }
            },
            [&](const AttentionCommand&) { SDL_FlashWindow(&window, SDL_FLASH_UNTIL_FOCUSED); },
            [&](const AlwaysOnTopCommand& top) { SDL_SetWindowAlwaysOnTop(&window, top.on ? SDL_TRUE : SDL_FALSE); },
            [&](const MousePassthroughCommand& through) { set_mouse_passthrough(window, through.on); },
            [&](const FullScreenCommand& full) {
                SDL_SetWindowFullscreen(&window, full.on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
            },
            [](const auto&) {},
        },
        command);
}

}  // namespace

AppliedCommands apply_viewport_commands(SDL_Window& window, float pixels_per_point,
                                        std::vector<ViewportCommand> commands) {
    AppliedCommands applied;
    for (auto& command : commands) {
        apply_to_window(window, pixels_per_point, command);
        std::visit(norvale::Overloaded{
                       [&](CancelCloseCommand&) { applied.close_cancelled = true; },
                       [&](CloseCommand&) { applied.close = true; },
                       [&](VisibleCommand& visible) { applied.visible = visible.visible; },
                       [&](ScreenshotCommand& screenshot) { applied.actions.emplace_back(std::move(screenshot)); },
                       [&](CutCommand& cut) { applied.actions.emplace_back(cut); },
                       [&](CopyCommand& copy) { applied.actions.emplace_back(copy); },
                       [&](PasteCommand& paste) { applied.actions.emplace_back(paste); },
                       [](auto&) {},
                   },
                   command);
    }
    return applied;
}

}  // namespace qel_cizici
