// The two device pages (all saved devices, the favourites): the header with
// the add button, the search and the group filter, the quick-connect bar and
// the recent sessions, the grid of cards with the add tile or an empty
// state; and the saved devices' dialogs the frame shows over every page.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <unordered_set>

#include "app/kit/widgets.hpp"
#include "app/main_ui/connect_dialog.hpp"
#include "app/main_ui/device_answers.hpp"
#include "app/main_ui/device_editor.hpp"

namespace norvale::main_ui {

struct MainUi;

// What the device pages keep between frames; the search, the group and the
// typed target survive leaving the page and switching between the two.
struct DevicePages {
    std::string search{};
    std::string group_filter{};  // empty: every group
    std::string connect_target{};
    std::optional<ConnectDialog> connect_dialog{};
    std::optional<DeviceEditor> device_editor{};
    std::optional<std::string> confirm_delete_device{};  // the key awaiting the question
    std::unordered_set<std::string> online_ids{};        // the last presence answer's IDs
};

// The quick-connect bar: the typed target, trimmed, opens the connect
// dialog on "Bağlan" or Enter; blanks do nothing and stay.
void quick_connect_bar(kit::Ui& ui, DevicePages& pages, std::span<const config::SavedDevice> devices);

// The page, its requests applied after the grid.
void device_list_page(kit::Ui& ui, MainUi& state, bool favourites);

// The connect dialog, the editor and the delete question, in that order,
// each while the window holds it, and their answers applied.
void device_dialogs(kit::Ui& ui, MainUi& state);

// The saved-device answers on the window's settings: stored quietly
// through the host side, told as the window's notices.
DeviceLibrary device_library(MainUi& state);

}  // namespace norvale::main_ui
