// What the device dialogs' answers do to the saved devices: the connect
// dialog's password kept or forgotten, a viewer started and the target
// stamped; the editor's checks and its save with the password moved along
// when the target changes; a confirmed delete with its password. Every
// change is saved without waking the host side.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/main_ui/connect_dialog.hpp"
#include "app/main_ui/device_editor.hpp"
#include "base/error.hpp"
#include "core/config/config.hpp"

namespace norvale::main_ui {

// What the answers work on: the live settings and the settings page's copy,
// how a change is stored, where notices go, and the program a viewer is.
struct DeviceLibrary {
    config::Config& config;
    config::Config& draft;
    std::function<Result<void>(const config::Config&)> store;
    std::function<void(std::string)> notify;
    std::optional<std::filesystem::path> viewer_program;
};

// Stores the settings (a failure is told, the list in memory kept) and
// gives the settings page's copy the same device list, so that its own save
// does not bring an old list back.
void persist_config(DeviceLibrary& library);

// The dialog for `target`: the saved device it names (normalised match) and
// its saved password, else the target as typed and a new colour.
ConnectDialog open_connect_dialog(std::span<const config::SavedDevice> devices, std::string_view target);

// A connect answer: the password kept or forgotten, the viewer started, the
// target stamped (found, or added once) and saved. Nothing is started for a
// blank target and nothing stamped when the start fails.
void answer_connect(DeviceLibrary& library, const ConnectDialog& dialog, std::uint64_t now);

// The editor opened to add (a favourite from the favourites page) or for a
// saved device (whether the keyring holds its password read afresh).
DeviceEditor editor_for_new(std::size_t saved_devices, bool favourite);
DeviceEditor editor_for(const config::SavedDevice& device);

// What keeps the editor open: no target, or another device's.
std::optional<std::string_view> editor_error(const DeviceEditor& editor, std::span<const config::SavedDevice> devices);

// A save: false with `editor.error` set when it must stay open; else the
// device replaced in place (its key and last connection kept) or added, its
// password kept, moved to a new target or forgotten, and the list saved.
bool answer_editor_save(DeviceLibrary& library, DeviceEditor& editor);

// Flips the mark of the device with `key` (none found: nothing) and saves.
void toggle_favourite(DeviceLibrary& library, std::string_view key);

// The device a pending confirmation names, if it is still there.
const config::SavedDevice* device_with_key(std::span<const config::SavedDevice> devices, std::string_view key);
// A confirmed delete: the password of its target forgotten, every device
// with `key` removed, the list saved.
void answer_delete(DeviceLibrary& library, std::string_view key);

}  // namespace norvale::main_ui
