#include "core/platform/linux/input/evdev_keys.hpp"

#include <linux/input-event-codes.h>

#include <array>

namespace norvale::platform {
namespace {

// Indexed by protocol key code. The protocol names the keys by their PC scan
// codes (set 1); these are the same physical keys.
constexpr std::array<std::uint16_t, protocol_key_count> table = {
    // 0-25: A to Z
    KEY_A, KEY_B, KEY_C, KEY_D, KEY_E, KEY_F, KEY_G, KEY_H, KEY_I, KEY_J, KEY_K, KEY_L, KEY_M,
    KEY_N, KEY_O, KEY_P, KEY_Q, KEY_R, KEY_S, KEY_T, KEY_U, KEY_V, KEY_W, KEY_X, KEY_Y, KEY_Z,
    // 26-35: 0 to 9
    KEY_0, KEY_1, KEY_2, KEY_3, KEY_4, KEY_5, KEY_6, KEY_7, KEY_8, KEY_9,
    // 36-55: F1 to F20
    KEY_F1, KEY_F2, KEY_F3, KEY_F4, KEY_F5, KEY_F6, KEY_F7, KEY_F8, KEY_F9, KEY_F10, KEY_F11,
    KEY_F12, KEY_F13, KEY_F14, KEY_F15, KEY_F16, KEY_F17, KEY_F18, KEY_F19, KEY_F20,
    // 56-60
    KEY_ESC, KEY_TAB, KEY_BACKSPACE, KEY_ENTER, KEY_SPACE,
    // 61-66
    KEY_INSERT, KEY_DELETE, KEY_HOME, KEY_END, KEY_PAGEUP, KEY_PAGEDOWN,
    // 67-70: left, right, up, down
    KEY_LEFT, KEY_RIGHT, KEY_UP, KEY_DOWN,
    // 71-81
    KEY_MINUS, KEY_EQUAL, KEY_LEFTBRACE, KEY_RIGHTBRACE, KEY_BACKSLASH, KEY_SEMICOLON,
    KEY_APOSTROPHE, KEY_GRAVE, KEY_COMMA, KEY_DOT, KEY_SLASH,
    // 82: the ISO key between left Shift and Z; 83: Caps Lock
    KEY_102ND, KEY_CAPSLOCK,
    // 84-92
    KEY_LEFTSHIFT, KEY_RIGHTSHIFT, KEY_LEFTCTRL, KEY_RIGHTCTRL, KEY_LEFTALT, KEY_RIGHTALT,
    KEY_LEFTMETA, KEY_RIGHTMETA, KEY_COMPOSE,
    // 93-96: Print Screen, Scroll Lock, Pause, Num Lock
    KEY_SYSRQ, KEY_SCROLLLOCK, KEY_PAUSE, KEY_NUMLOCK,
    // 97-100: play/pause, next, previous, stop
    KEY_PLAYPAUSE, KEY_NEXTSONG, KEY_PREVIOUSSONG, KEY_STOPCD,
};

}  // namespace

std::optional<std::uint16_t> evdev_key(std::uint8_t protocol_key) {
    if (protocol_key >= table.size()) return std::nullopt;
    return table[protocol_key];
}

}  // namespace norvale::platform
