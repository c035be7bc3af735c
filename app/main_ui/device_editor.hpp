// The device editor: a saved device's name, target, system, group, tags,
// note, password, colour and favourite mark, for a new device or one being
// edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale::main_ui {

// Open while the window holds one.
struct DeviceEditor {
    std::string name{};
    std::string target{};
    std::string os{};  // "windows", "macos" or empty
    std::string note{};
    std::string tags_text{};
    std::string group{};
    std::string password{};
    std::optional<std::string> key{};         // of the device edited; none when adding
    std::optional<std::string_view> error{};  // Turkish, translated when shown
    bool favorite = false;
    bool forget_password = false;
    bool password_saved = false;  // the keyring holds one for the target
    std::uint8_t tint = 0;
};

}  // namespace norvale::main_ui
