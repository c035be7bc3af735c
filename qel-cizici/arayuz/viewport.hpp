// What a window's UI asks of its native window during a pass, applied to the
// SDL window once the pass is over. Sizes are in points.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

struct SDL_Window;

namespace qel_cizici {

// The window's top left corner on the screen, outside its frame.
struct OuterPositionCommand {
    float x = 0;
    float y = 0;
};
struct InnerSizeCommand {
    float width = 0;
    float height = 0;
};
struct MinInnerSizeCommand {
    float width = 0;
    float height = 0;
};
struct TitleCommand {
    std::string title;
};
struct VisibleCommand {
    bool visible = true;
};
struct FocusCommand {};
// Restores a minimised window (false) or minimises it (true).
struct MinimizedCommand {
    bool minimized = false;
};
// Asks the user to look at the window until it has the focus.
struct AttentionCommand {};
// Keeps the window open after a close request seen in the same pass.
struct CancelCloseCommand {};
// Closes the window after this pass, as if the user had asked.
struct CloseCommand {};
// The next painted frame, as premultiplied RGBA, goes to `on_image`.
struct ScreenshotCommand {
    std::function<void(const ui_yazilim::Image&)> on_image;
};
struct CutCommand {};
struct CopyCommand {};
struct PasteCommand {};
struct AlwaysOnTopCommand {
    bool on = true;
};
// The desktop's full screen on the window's display, or back to the window.
struct FullScreenCommand {
    bool on = true;
};
// Lets pointer events through the window to whatever lies below it.
struct MousePassthroughCommand {
    bool on = true;
};

using ViewportCommand = std::variant<OuterPositionCommand, InnerSizeCommand, MinInnerSizeCommand, TitleCommand,
                                     VisibleCommand, FocusCommand, CancelCloseCommand, CloseCommand, ScreenshotCommand,
                                     CutCommand, CopyCommand, PasteCommand, AlwaysOnTopCommand, MousePassthroughCommand,
                                     MinimizedCommand, AttentionCommand, FullScreenCommand>;

// The commands the window loop carries out itself, after painting.
using RequestedAction = std::variant<ScreenshotCommand, CutCommand, CopyCommand, PasteCommand>;

struct AppliedCommands {
    bool close_cancelled = false;
    bool close = false;  // the UI closes the window itself
    // The visibility last asked for, if any command asked.
    std::optional<bool> visible;
    std::vector<RequestedAction> actions;
};

// Applies `commands` in order to `window`, whose pixels per point turn
// sizes into pixels, and hands back what only the loop can do.
AppliedCommands apply_viewport_commands(SDL_Window& window, float pixels_per_point,
                                        std::vector<ViewportCommand> commands);

}  // namespace qel_cizici
