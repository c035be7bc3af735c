// The content area: which page a section shows, and the elements drawn
// above every page (the update banner, the running file copies).
#pragma once

#include "app/kit/widgets.hpp"
#include "app/main_ui/state.hpp"

namespace norvale::main_ui {

struct MainUi;

// The page `section` shows: its own, and this device's for a value no page
// has.
Section shown_page(Section section);

// A card per running file copy, by copy id, each followed by 10 of space.
void file_copy_cards(kit::Ui& ui, const Transfers& transfers);

// This device's page.
void this_device_page(kit::Ui& ui, MainUi& state);

}  // namespace norvale::main_ui
