// The device editor: a saved device's name, target, system, group, tags,
// note, password, colour and favourite mark, for a new device or one being
// edited.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/widgets.hpp"
#include "app/main_ui/dialog_answers.hpp"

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

inline constexpr float device_editor_width = 440;

// Draws the editor's content; its fields change `editor` in place. The
// answer: delete (with a key), then cancel or Escape, then save.
EditorAnswer device_editor(kit::Ui& ui, DeviceEditor& editor, bool escape);

}  // namespace norvale::main_ui
