#include "qel-cizici/arayuz/input.hpp"

#include <SDL2/SDL.h>

#include <memory>
#include <utility>

namespace qel_cizici {
namespace {

Modifiers modifiers_of(std::uint16_t mod) {
    return {(mod & KMOD_CTRL) != 0, (mod & KMOD_SHIFT) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_GUI) != 0};
}

std::optional<PointerButton> pointer_button(std::uint8_t sdl_button) {
    switch (sdl_button) {
        case SDL_BUTTON_LEFT: return PointerButton::primary;
        case SDL_BUTTON_RIGHT: return PointerButton::secondary;
        case SDL_BUTTON_MIDDLE: return PointerButton::middle;
        case SDL_BUTTON_X1: return PointerButton::extra1;
        case SDL_BUTTON_X2: return PointerButton::extra2;
        default: return std::nullopt;
    }
}

std::optional<InputEvent> window_event(const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_LEAVE: return PointerGone{};
        case SDL_WINDOWEVENT_FOCUS_GAINED: return FocusEvent{true};
        case SDL_WINDOWEVENT_FOCUS_LOST: return FocusEvent{false};
        default: return std::nullopt;
    }
}

WheelEvent wheel_event(const SDL_MouseWheelEvent& wheel) {
    const float direction = wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0F : 1.0F;
    return {wheel.preciseX * direction * lines_per_notch, wheel.preciseY * direction * lines_per_notch,
            modifiers_of(static_cast<std::uint16_t>(SDL_GetModState()))};
}

// The events that do not depend on the gatherer's settings.
std::optional<InputEvent> plain_event(const SDL_Event& event, float pixels_per_point) {
    switch (event.type) {
        case SDL_MOUSEMOTION:
            return PointerMoved{static_cast<float>(event.motion.x) / pixels_per_point,
                                static_cast<float>(event.motion.y) / pixels_per_point};
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: {
            const auto button = pointer_button(event.button.button);
            if (!button) return std::nullopt;
            return ButtonEvent{*button, event.type == SDL_MOUSEBUTTONDOWN,
                               modifiers_of(static_cast<std::uint16_t>(SDL_GetModState()))};
        }
        case SDL_MOUSEWHEEL: return wheel_event(event.wheel);
        case SDL_TEXTINPUT: return TextEvent{event.text.text};
        case SDL_WINDOWEVENT: return window_event(event.window);
        default: return std::nullopt;
    }
}

}  // namespace

std::string window_clipboard_text() {
    const std::unique_ptr<char, decltype(&SDL_free)> text(SDL_GetClipboardText(), SDL_free);
    return text ? std::string(text.get()) : std::string();
}

std::optional<InputEvent> paste_event(std::string_view text) {
    std::string unix_text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' || i + 1 == text.size() || text[i + 1] != '\n') unix_text += text[i];
    }
    if (unix_text.empty()) return std::nullopt;
    return PasteEvent{std::move(unix_text)};
}

void InputGatherer::paste_clipboard() {
    if (auto paste = paste_event(window_clipboard_text())) events_.push_back(std::move(*paste));
}

std::optional<InputEvent> clipboard_shortcut(const KeyEvent& key, const std::function<std::string()>& paste_text) {
    if (!key.pressed || !key.modifiers.ctrl || key.modifiers.alt || key.modifiers.super) return std::nullopt;
    switch (key.scancode) {
        case SDL_SCANCODE_X: return CutEvent{};
        case SDL_SCANCODE_C: return CopyEvent{};
        case SDL_SCANCODE_V: return paste_event(paste_text());
        default: return std::nullopt;
    }
}

bool InputGatherer::on_event(const SDL_Event& event, float pixels_per_point) {
    const std::size_t before = events_.size();
    if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) {
        on_key(event);
    } else if (event.type == SDL_DROPFILE) {
        const std::unique_ptr<char, decltype(&SDL_free)> file(event.drop.file, SDL_free);
        if (file) events_.push_back(FileDropped{file.get()});
    } else if (auto plain = plain_event(event, pixels_per_point)) {
        events_.push_back(std::move(*plain));
    }
    return events_.size() != before;
}

void InputGatherer::on_key(const SDL_Event& event) {
    const KeyEvent key{static_cast<std::uint16_t>(event.key.keysym.scancode), event.type == SDL_KEYDOWN,
                       modifiers_of(event.key.keysym.mod)};
    if (clipboard_shortcuts_) {
        if (auto action = clipboard_shortcut(key, window_clipboard_text)) {
            events_.push_back(std::move(*action));
            return;
        }
    }
    events_.push_back(key);
}

RawInput InputGatherer::take(std::optional<ui_yazilim::Rect> screen_rect) {
    return {screen_rect, std::exchange(events_, {})};
}

}  // namespace qel_cizici
