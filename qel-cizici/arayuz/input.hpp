// A window's raw input as an ordered list of plain events: what SDL reported,
// in points, before the toolkit sees it. A window's hooks may read and edit
// the list (add a scroll, drop a key) before it is fed to the toolkit.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel-cizici/ui-yazilim/primitives.hpp"

union SDL_Event;

namespace qel_cizici {

struct Modifiers {
    bool ctrl = false;
    bool shift = false;
    bool alt = false;
    bool super = false;
    friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// In points, from the window's top left corner.
struct PointerMoved {
    float x = 0;
    float y = 0;
    friend bool operator==(const PointerMoved&, const PointerMoved&) = default;
};

// The pointer left the window.
struct PointerGone {
    friend bool operator==(const PointerGone&, const PointerGone&) = default;
};

enum class PointerButton : std::uint8_t { primary, secondary, middle, extra1, extra2 };
inline constexpr std::size_t pointer_button_count = 5;

struct ButtonEvent {
    PointerButton button = PointerButton::primary;
    bool pressed = false;
    Modifiers modifiers;
    friend bool operator==(const ButtonEvent&, const ButtonEvent&) = default;
};

// Scrolled by this many lines of text; positive y scrolls towards the top of
// the content, positive x towards its left.
struct WheelEvent {
    float lines_x = 0;
    float lines_y = 0;
    Modifiers modifiers;
    friend bool operator==(const WheelEvent&, const WheelEvent&) = default;
};

// A key by its position on the keyboard: a USB HID usage, as SDL's scancodes
// are, below `key_slot_count`.
struct KeyEvent {
    std::uint16_t scancode = 0;
    bool pressed = false;
    Modifiers modifiers;
    friend bool operator==(const KeyEvent&, const KeyEvent&) = default;
};
inline constexpr std::size_t key_slot_count = 512;

// Text typed, in UTF-8.
struct TextEvent {
    std::string text;
    friend bool operator==(const TextEvent&, const TextEvent&) = default;
};

// The clipboard actions of the focused text, from the shortcut keys or from
// a window's own menu.
struct CutEvent {
    friend bool operator==(const CutEvent&, const CutEvent&) = default;
};
struct CopyEvent {
    friend bool operator==(const CopyEvent&, const CopyEvent&) = default;
};
struct PasteEvent {
    std::string text;
    friend bool operator==(const PasteEvent&, const PasteEvent&) = default;
};

struct FocusEvent {
    bool focused = false;
    friend bool operator==(const FocusEvent&, const FocusEvent&) = default;
};

// A file dropped on the window; the toolkit ignores it, a window's hook may not.
struct FileDropped {
    std::filesystem::path path;
    friend bool operator==(const FileDropped&, const FileDropped&) = default;
};

using InputEvent = std::variant<PointerMoved, PointerGone, ButtonEvent, WheelEvent, KeyEvent, TextEvent, CutEvent,
                                CopyEvent, PasteEvent, FocusEvent, FileDropped>;

// One frame's input: the window's area and its monitor in points and the
// events in the order they happened.
struct RawInput {
    std::optional<ui_yazilim::Rect> screen_rect;
    std::vector<InputEvent> events;
    // The user asked to close the window; the UI may cancel it in this pass.
    bool close_requested = false;
    // The full bounds of the monitor that holds the window, in points; none
    // while the system does not say.
    std::optional<ui_yazilim::Rect> monitor{};
};

// One SDL wheel notch; the toolkit's own unit of scrolling is as many lines,
// so a notch scrolls as it always has.
inline constexpr float lines_per_notch = 5;

// Pasting `text`: its "\r\n" become "\n"; an empty text gives no event.
std::optional<InputEvent> paste_event(std::string_view text);

// The text on the window system's clipboard; empty when it holds none.
std::string window_clipboard_text();

// Ctrl+X, Ctrl+C and Ctrl+V (no Alt, no Super; Shift allowed) as the
// clipboard action they stand for. `paste_text` is read only for Ctrl+V; its
// "\r\n" become "\n", and an empty text gives no event. Any other key gives
// none.
std::optional<InputEvent> clipboard_shortcut(const KeyEvent& key, const std::function<std::string()>& paste_text);

// Gathers one window's SDL events between two frames.
class InputGatherer {
public:
    // With `clipboard_shortcuts` off, Ctrl+X/C/V stay key events (a window
    // that forwards keys to a remote computer needs them so).
    explicit InputGatherer(bool clipboard_shortcuts) : clipboard_shortcuts_(clipboard_shortcuts) {}

    // Adds what `event` means for the window's UI; true when it asks for a
    // frame. Pointer positions are divided by `pixels_per_point`.
    bool on_event(const SDL_Event& event, float pixels_per_point);
    // Adds an event of the window's own (a clipboard action of a menu).
    void push(InputEvent event) { events_.push_back(std::move(event)); }
    // Adds the paste of the window clipboard's text, when there is some.
    void paste_clipboard();
    // What was gathered since the last call, with the window's area.
    RawInput take(std::optional<ui_yazilim::Rect> screen_rect);

private:
    void on_key(const SDL_Event& event);

    bool clipboard_shortcuts_;
    std::vector<InputEvent> events_;
};

}  // namespace qel_cizici
