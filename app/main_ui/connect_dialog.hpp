// The connect dialog: the device named, the other side's password (or none,
// to ask the other side for approval), pasting it from the clipboard and
// keeping it in the keyring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace norvale::main_ui {

// Open while the window holds one; nothing typed survives its closing.
struct ConnectDialog {
    std::string target{};               // as typed or as saved
    std::optional<std::string> name{};  // the title
    std::string os{};
    std::string password{};
    bool focus_password = false;      // the field takes the focus once
    bool save_password = false;
    bool had_saved_password = false;  // filled from the keyring on opening
    std::uint8_t tint = 0;
};

}  // namespace norvale::main_ui
