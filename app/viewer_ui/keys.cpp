#include <SDL2/SDL_scancode.h>

#include <array>
#include <utility>

#include "app/viewer_ui/input.hpp"

namespace norvale::viewer_ui {

namespace {

using proto::KeyCode;

// The physical keys beside the letters, digits and function keys.
constexpr std::array<std::pair<SDL_Scancode, KeyCode>, 45> named_keys{{
    {SDL_SCANCODE_ESCAPE, KeyCode::Escape},
    {SDL_SCANCODE_TAB, KeyCode::Tab},
    {SDL_SCANCODE_BACKSPACE, KeyCode::Backspace},
    {SDL_SCANCODE_RETURN, KeyCode::Enter},
    {SDL_SCANCODE_SPACE, KeyCode::Space},
    {SDL_SCANCODE_INSERT, KeyCode::Insert},
    {SDL_SCANCODE_DELETE, KeyCode::Delete},
    {SDL_SCANCODE_HOME, KeyCode::Home},
    {SDL_SCANCODE_END, KeyCode::End},
    {SDL_SCANCODE_PAGEUP, KeyCode::PageUp},
    {SDL_SCANCODE_PAGEDOWN, KeyCode::PageDown},
    {SDL_SCANCODE_LEFT, KeyCode::ArrowLeft},
    {SDL_SCANCODE_RIGHT, KeyCode::ArrowRight},
    {SDL_SCANCODE_UP, KeyCode::ArrowUp},
    {SDL_SCANCODE_DOWN, KeyCode::ArrowDown},
    {SDL_SCANCODE_MINUS, KeyCode::Minus},
    {SDL_SCANCODE_EQUALS, KeyCode::Equals},  // also Plus with Shift
    {SDL_SCANCODE_LEFTBRACKET, KeyCode::LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, KeyCode::RightBracket},
    {SDL_SCANCODE_BACKSLASH, KeyCode::Backslash},  // also Pipe
    {SDL_SCANCODE_SEMICOLON, KeyCode::Semicolon},  // also Colon
    {SDL_SCANCODE_APOSTROPHE, KeyCode::Apostrophe},
    {SDL_SCANCODE_GRAVE, KeyCode::Grave},
    {SDL_SCANCODE_COMMA, KeyCode::Comma},
    {SDL_SCANCODE_PERIOD, KeyCode::Period},
    {SDL_SCANCODE_SLASH, KeyCode::Slash},  // also the question mark
    {SDL_SCANCODE_NONUSBACKSLASH, KeyCode::IntlBackslash},
    {SDL_SCANCODE_CAPSLOCK, KeyCode::CapsLock},
    {SDL_SCANCODE_LSHIFT, KeyCode::ShiftLeft},
    {SDL_SCANCODE_RSHIFT, KeyCode::ShiftRight},
    {SDL_SCANCODE_LCTRL, KeyCode::ControlLeft},
    {SDL_SCANCODE_RCTRL, KeyCode::ControlRight},
    {SDL_SCANCODE_LALT, KeyCode::AltLeft},
    {SDL_SCANCODE_RALT, KeyCode::AltRight},
    {SDL_SCANCODE_LGUI, KeyCode::MetaLeft},
    {SDL_SCANCODE_RGUI, KeyCode::MetaRight},
    {SDL_SCANCODE_APPLICATION, KeyCode::ContextMenu},
    {SDL_SCANCODE_PRINTSCREEN, KeyCode::PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, KeyCode::ScrollLock},
    {SDL_SCANCODE_PAUSE, KeyCode::Pause},
    {SDL_SCANCODE_NUMLOCKCLEAR, KeyCode::NumLock},
    {SDL_SCANCODE_AUDIOPLAY, KeyCode::MediaPlayPause},
    {SDL_SCANCODE_AUDIONEXT, KeyCode::MediaNextTrack},
    {SDL_SCANCODE_AUDIOPREV, KeyCode::MediaPreviousTrack},
    {SDL_SCANCODE_AUDIOSTOP, KeyCode::MediaStop},
}};

constexpr KeyCode offset(KeyCode first, int by) {
    return static_cast<KeyCode>(static_cast<std::uint32_t>(first) + static_cast<std::uint32_t>(by));
}

}  // namespace

std::optional<proto::KeyCode> remote_key(std::uint16_t scancode) {
    const int code = scancode;
    if (code >= SDL_SCANCODE_A && code <= SDL_SCANCODE_Z) return offset(KeyCode::A, code - SDL_SCANCODE_A);
    // The top row runs 1 … 9, 0.
    if (code >= SDL_SCANCODE_1 && code <= SDL_SCANCODE_9) return offset(KeyCode::Digit1, code - SDL_SCANCODE_1);
    if (code == SDL_SCANCODE_0) return KeyCode::Digit0;
    if (code >= SDL_SCANCODE_F1 && code <= SDL_SCANCODE_F12) return offset(KeyCode::F1, code - SDL_SCANCODE_F1);
    if (code >= SDL_SCANCODE_F13 && code <= SDL_SCANCODE_F20) return offset(KeyCode::F13, code - SDL_SCANCODE_F13);
    for (const auto& [sdl, key] : named_keys) {
        if (sdl == code) return key;
    }
    return std::nullopt;
}

}  // namespace norvale::viewer_ui
