// The host's input interface: injects the viewer's keyboard and mouse events on
// the display being shown, lets go of held input, performs the secure attention
// sequence and the lock, and hands over the notice when input is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "base/error.hpp"

namespace norvale::platform {

// The part of a display's description that input needs: its rectangle on the
// virtual desktop, in physical pixels.
struct DisplayRect {
    double left = 0;
    double top = 0;
    double width = 0;
    double height = 0;
};

// The viewer's input events. Positions are 0..1 of the display being shown.
struct PointerMove {
    float x = 0;
    float y = 0;
};
// button: 0 left, 1 right, 2 middle, 3 first extra, 4 second extra.
struct Button {
    std::uint8_t button = 0;
    bool down = false;
    float x = 0;
    float y = 0;
};
struct Scroll {
    float dx = 0;
    float dy = 0;
};
// key: a protocol key code 0..100.
struct Key {
    std::uint8_t key = 0;
    bool down = false;
};
struct Text {
    std::string text;
};
struct ReleaseAll {};
using InputEvent = std::variant<PointerMove, Button, Scroll, Key, Text, ReleaseAll>;

// Owned and called by the host's input thread only.
class PlatformInput {
public:
    virtual ~PlatformInput() = default;

    virtual void inject_event(const InputEvent& event, const DisplayRect& display) = 0;
    // Lets go of every key and button this injector holds; buttons are let go at
    // the centre of `display`.
    virtual void release_all_inputs(const DisplayRect& display) = 0;
    // The secure attention sequence, or the Task Manager shortcut where the
    // system offers no way to send it.
    virtual void send_ctrl_alt_del() = 0;
    virtual Result<void> lock_workstation() = 0;
    // The notice for the viewer left by the last refused input, taken once.
    virtual std::optional<std::string> take_input_notice() = 0;
};

// The injector of the calling thread, on the local desktop. Never fails: when
// the desktop cannot be reached, input is refused and reported by notice.
std::unique_ptr<PlatformInput> input_injector_new();

}  // namespace norvale::platform
