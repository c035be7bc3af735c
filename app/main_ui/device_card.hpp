// A saved device's card in the device pages' grid: the coloured band with
// its system's icon and badge, the favourite star, presence, name, ID,
// group and tags, the saved-password mark and the menu button; it rises on
// hover and tells in a tooltip what a click does.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "app/kit/widgets.hpp"
#include "app/main_ui/device_text.hpp"
#include "core/config/targets.hpp"

namespace norvale::main_ui {

// Draws the card in the current row and gives what it was asked for in
// this frame, at most one action.
std::optional<CardAction> device_card(kit::Ui& ui, const config::SavedDevice& device, OnlineState state,
                                      std::uint64_t now);

// The dialogs' header: a tile of `size` in the device's colours with its
// system's icon of `icon` over a soft halo of `halo`.
void device_tile(kit::Ui& ui, ImVec2 size, std::uint32_t tint, std::string_view os, float icon, float halo);

// Two equal columns across the space left, each holding what its painter
// draws at the column's width (the first on the reading side).
void two_buttons(kit::Ui& ui, float height, const std::function<void(ImVec2)>& first,
                 const std::function<void(ImVec2)>& second);

}  // namespace norvale::main_ui
