// Forwarding the window's keyboard, pointer, wheel, focus and dropped files
// to the remote computer, as plain functions over the window's state.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/viewer_ui/state.hpp"
#include "proto/keys.hpp"
#include "qel-cizici/arayuz/input.hpp"

namespace norvale::viewer_ui {

// The remote key of a physical key (an SDL scancode); none for the keys that
// are never sent.
std::optional<proto::KeyCode> remote_key(std::uint16_t scancode);

// Takes Tab and Shift+Tab out of the toolkit's input while connected and no
// widget holds the keyboard, so that they reach the remote and the toolkit's
// focus stays put; otherwise Ctrl+C/X/V become the window's own copy, cut
// and paste (`clipboard_text` read only for a paste).
void intercept_raw_input(ViewerUi& ui, bool widget_focused, qel_cizici::RawInput& input,
                         const std::function<std::optional<std::string>()>& clipboard_text);

// What the frame knows besides its events.
struct InputFrame {
    bool widget_focused = false;   // a text field holds the keyboard
    bool window_focused = true;    // the window has the system's focus
    std::optional<Point> pointer;  // where the pointer was as the frame began
};

// The commands of one frame's input, in order; toasts go into `ui.toasts`.
// `events` are the frame's events after the intercepted ones.
std::vector<viewer::ViewerCommand> forward_input(ViewerUi& ui, const std::vector<qel_cizici::InputEvent>& events,
                                                 const InputFrame& frame, Clock::time_point now);

// The commands and toast of files dropped on the window.
std::vector<viewer::ViewerCommand> drop_files(ViewerUi& ui, const std::vector<std::string>& paths,
                                              Clock::time_point now);

}  // namespace norvale::viewer_ui
