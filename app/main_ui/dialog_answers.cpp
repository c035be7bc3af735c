#include "app/main_ui/dialog_answers.hpp"

#include <variant>

namespace norvale::main_ui {
namespace {

// The keyboard position of Escape (a USB HID usage, as the input's keys are).
constexpr std::uint16_t escape_scancode = 41;

}  // namespace

bool escape_pressed(const qel_cizici::RawInput& input) {
    for (const auto& event : input.events) {
        const auto* key = std::get_if<qel_cizici::KeyEvent>(&event);
        if (key != nullptr && key->pressed && key->scancode == escape_scancode) return true;
    }
    return false;
}

EditorAnswer editor_answer(bool remove, bool cancel, bool save, bool escape) {
    if (remove) return EditorAnswer::remove;
    if (cancel || escape) return EditorAnswer::cancel;
    if (save) return EditorAnswer::save;
    return EditorAnswer::none;
}

ConnectAnswer connect_answer(bool connect, bool support, bool cancel, bool escape) {
    if (connect) return ConnectAnswer::connect;
    if (support) return ConnectAnswer::support;
    if (cancel || escape) return ConnectAnswer::cancel;
    return ConnectAnswer::none;
}

SignInAnswer sign_in_answer(bool password, bool browser, bool close, bool escape) {
    if (password) return SignInAnswer::password;
    if (browser) return SignInAnswer::browser;
    if (close || escape) return SignInAnswer::close;
    return SignInAnswer::none;
}

}  // namespace norvale::main_ui
