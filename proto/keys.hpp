// The protocol's physical key codes and the table that maps each to the key
// input that the host injects (PC scan code set 1, or a virtual-key code).
#pragma once

#include <array>
#include <cstdint>

namespace norvale::proto {

// Wire value = enumerator value; the decoder refuses codes above 100.
enum class KeyCode : std::uint32_t {
    A,
    B,
    C,
    D,
    E,
    F,
    G,
    H,
    I,
    J,
    K,
    L,
    M,
    N,
    O,
    P,
    Q,
    R,
    S,
    T,
    U,
    V,
    W,
    X,
    Y,
    Z,
    Digit0,
    Digit1,
    Digit2,
    Digit3,
    Digit4,
    Digit5,
    Digit6,
    Digit7,
    Digit8,
    Digit9,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    F13,
    F14,
    F15,
    F16,
    F17,
    F18,
    F19,
    F20,
    Escape,
    Tab,
    Backspace,
    Enter,
    Space,
    Insert,
    Delete,
    Home,
    End,
    PageUp,
    PageDown,
    ArrowLeft,
    ArrowRight,
    ArrowUp,
    ArrowDown,
    Minus,
    Equals,
    LeftBracket,
    RightBracket,
    Backslash,
    Semicolon,
    Apostrophe,
    Grave,
    Comma,
    Period,
    Slash,
    IntlBackslash,
    CapsLock,
    ShiftLeft,
    ShiftRight,
    ControlLeft,
    ControlRight,
    AltLeft,
    AltRight,
    MetaLeft,
    MetaRight,
    ContextMenu,
    PrintScreen,
    ScrollLock,
    Pause,
    NumLock,
    MediaPlayPause,
    MediaNextTrack,
    MediaPreviousTrack,
    MediaStop,
};
constexpr std::uint32_t wire_enum_size(KeyCode) { return 101; }
static_assert(static_cast<std::uint32_t>(KeyCode::MediaStop) == 100);

enum class TusTuru : std::uint8_t { ScanCode = 0, VirtualKey = 1, Yok = 2 };

struct TusGirdisi {
    TusTuru tur = TusTuru::Yok;
    bool genisletilmis = false;  // the scan code carries the E0 prefix
    std::uint16_t kod = 0;       // scan code or virtual-key code

    bool operator==(const TusGirdisi&) const = default;
};

// The entry of `code`; a direct index into the table of 101 entries.
TusGirdisi tus_tablosu(KeyCode code);

}  // namespace norvale::proto
