// The connect dialog: the device named, the other side's password (or none,
// to ask the other side for approval), pasting it from the clipboard and
// keeping it in the keyring.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/kit/widgets.hpp"
#include "app/main_ui/dialog_answers.hpp"

namespace norvale::main_ui {

// Open while the window holds one; nothing typed survives its closing.
struct ConnectDialog {
    std::string target{};               // as typed or as saved
    std::optional<std::string> name{};  // the title
    std::string os{};
    std::string password{};
    bool focus_password = false;  // the field takes the focus once
    bool save_password = false;
    bool had_saved_password = false;  // filled from the keyring on opening
    std::uint8_t tint = 0;
};

inline constexpr float connect_dialog_width = 400;

// Draws the dialog's content and gives this frame's answer: a connect
// (the button, or Enter in the password field) goes before Escape and
// "Vazgeç". "Panodan yapıştır" puts what `clipboard` reads over the
// password as it is, but for the line break a copy may end with (nothing
// when it reads nothing else).
ConnectAnswer connect_dialog(kit::Ui& ui, ConnectDialog& dialog, bool escape,
                             const std::function<std::string()>& clipboard);

}  // namespace norvale::main_ui
