#include "qel-cizici/arayuz/feeder.hpp"

#include <SDL2/SDL_scancode.h>
#include <imgui.h>

#include <cfloat>
#include <utility>

#include "base/overloaded.hpp"

namespace qel_cizici {
namespace {

// Keyboard scancodes end below the clipboard slots.
bool is_keyboard_scancode(std::uint16_t scancode) { return scancode < cut_slot; }

void install_key_map(ImGuiIO& io) {
    const std::pair<ImGuiKey, int> keys[] = {
        {ImGuiKey_Tab, SDL_SCANCODE_TAB},
        {ImGuiKey_LeftArrow, SDL_SCANCODE_LEFT},
        {ImGuiKey_RightArrow, SDL_SCANCODE_RIGHT},
        {ImGuiKey_UpArrow, SDL_SCANCODE_UP},
        {ImGuiKey_DownArrow, SDL_SCANCODE_DOWN},
        {ImGuiKey_PageUp, SDL_SCANCODE_PAGEUP},
        {ImGuiKey_PageDown, SDL_SCANCODE_PAGEDOWN},
        {ImGuiKey_Home, SDL_SCANCODE_HOME},
        {ImGuiKey_End, SDL_SCANCODE_END},
        {ImGuiKey_Insert, SDL_SCANCODE_INSERT},
        {ImGuiKey_Delete, SDL_SCANCODE_DELETE},
        {ImGuiKey_Backspace, SDL_SCANCODE_BACKSPACE},
        {ImGuiKey_Space, SDL_SCANCODE_SPACE},
        {ImGuiKey_Enter, SDL_SCANCODE_RETURN},
        {ImGuiKey_Escape, SDL_SCANCODE_ESCAPE},
        {ImGuiKey_KeyPadEnter, SDL_SCANCODE_KP_ENTER},
        {ImGuiKey_A, SDL_SCANCODE_A},
        {ImGuiKey_C, copy_slot},
        {ImGuiKey_V, paste_slot},
        {ImGuiKey_X, cut_slot},
        {ImGuiKey_Y, SDL_SCANCODE_Y},
        {ImGuiKey_Z, SDL_SCANCODE_Z},
    };
    for (const auto& [key, slot] : keys) io.KeyMap[key] = slot;
}

}  // namespace

bool fits_in_frame(const FrameChanges& changes, const InputEvent& event) {
    const auto clipboard_fits = [&] { return !changes.clipboard && !changes.text && changes.keys.none(); };
    return std::visit(
        norvale::Overloaded{
            [&](const KeyEvent& key) {
                return !changes.clipboard && !changes.text &&
                       !(is_keyboard_scancode(key.scancode) && changes.keys.test(key.scancode));
            },
            [&](const ButtonEvent& button) { return !changes.buttons.test(static_cast<std::size_t>(button.button)); },
            [&](const PointerMoved&) { return changes.buttons.none(); },
            [&](const PointerGone&) { return changes.buttons.none(); },
            [&](const TextEvent&) { return !changes.clipboard; },
            [&](const CutEvent&) { return clipboard_fits(); },
            [&](const CopyEvent&) { return clipboard_fits(); },
            [&](const PasteEvent&) { return clipboard_fits(); },
            [](const auto&) { return true; },
        },
        event);
}

InputFeeder::InputFeeder(ImGuiIO& io) : io_(io) {
    install_key_map(io_);
    io_.ClipboardUserData = this;
    io_.GetClipboardTextFn = clipboard_text;
    io_.SetClipboardTextFn = set_clipboard_text;
}

std::vector<InputEvent> InputFeeder::feed(std::vector<InputEvent> events) {
    start_frame();
    FrameChanges changes;
    for (std::size_t i = 0; i < events.size(); ++i) {
        if (!fits_in_frame(changes, events[i])) {
            return {std::make_move_iterator(events.begin() + static_cast<std::ptrdiff_t>(i)),
                    std::make_move_iterator(events.end())};
        }
        apply(events[i], changes);
    }
    return {};
}

std::optional<std::string> InputFeeder::take_copied_text() { return std::exchange(copied_text_, std::nullopt); }

void InputFeeder::start_frame() {
    for (const auto slot : held_slots_) io_.KeysDown[slot] = false;
    held_slots_.clear();
    paste_text_.clear();
    set_modifiers(modifiers_);
}

void InputFeeder::apply(const InputEvent& event, FrameChanges& changes) {
    std::visit(norvale::Overloaded{
                   [&](const PointerMoved& move) {
                       io_.MousePos = {move.x, move.y};
                   },
                   [&](const PointerGone&) {
                       io_.MousePos = {-FLT_MAX, -FLT_MAX};
                   },
                   [&](const ButtonEvent& button) {
                       const auto index = static_cast<std::size_t>(button.button);
                       if (io_.MouseDown[index] != button.pressed) changes.buttons.set(index);
                       io_.MouseDown[index] = button.pressed;
                   },
                   [&](const WheelEvent& wheel) {
                       io_.MouseWheel += wheel.lines_y / lines_per_notch;
                       io_.MouseWheelH += wheel.lines_x / lines_per_notch;
                   },
                   [&](const KeyEvent& key) { apply_key(key, changes); },
                   [&](const TextEvent& text) {
                       io_.AddInputCharactersUTF8(text.text.c_str());
                       changes.text = true;
                   },
                   [&](const CutEvent&) { apply_clipboard(cut_slot, changes); },
                   [&](const CopyEvent&) { apply_clipboard(copy_slot, changes); },
                   [&](const PasteEvent& paste) {
                       paste_text_ = paste.text;
                       apply_clipboard(paste_slot, changes);
                   },
                   [&](const FocusEvent& focus) { io_.AddFocusEvent(focus.focused); },
                   [](const FileDropped&) {},
               },
               event);
}

void InputFeeder::apply_key(const KeyEvent& key, FrameChanges& changes) {
    modifiers_ = key.modifiers;
    set_modifiers(modifiers_);
    if (!is_keyboard_scancode(key.scancode)) return;
    if (io_.KeysDown[key.scancode] != key.pressed) changes.keys.set(key.scancode);
    io_.KeysDown[key.scancode] = key.pressed;
}

// The toolkit's text fields cut, copy and paste on Ctrl with their key, so
// for this one frame Ctrl is the only modifier held.
void InputFeeder::apply_clipboard(std::uint16_t slot, FrameChanges& changes) {
    set_modifiers({.ctrl = true});
    io_.KeysDown[slot] = true;
    held_slots_.push_back(slot);
    changes.clipboard = true;
}

void InputFeeder::set_modifiers(const Modifiers& modifiers) {
    io_.KeyCtrl = modifiers.ctrl;
    io_.KeyShift = modifiers.shift;
    io_.KeyAlt = modifiers.alt;
    io_.KeySuper = modifiers.super;
}

// The UI's clipboard is the pasted text of this frame alone: the window's
// clipboard is read when the paste happens, never by the UI on its own.
const char* InputFeeder::clipboard_text(void* feeder) { return static_cast<InputFeeder*>(feeder)->paste_text_.c_str(); }

void InputFeeder::set_clipboard_text(void* feeder, const char* text) {
    static_cast<InputFeeder*>(feeder)->copied_text_ = text;
}

}  // namespace qel_cizici
