// The question before a saved device is removed. Escape does not answer it:
// only "Sil" or "Vazgeç" does.
#pragma once

#include <cstdint>
#include <string_view>

#include "app/kit/widgets.hpp"

namespace norvale::main_ui {

inline constexpr float delete_confirm_width = 360;

enum class DeleteAnswer : std::uint8_t { none, confirm, cancel };
// Draws the question for the device named `name`.
DeleteAnswer delete_confirmation(kit::Ui& ui, std::string_view name);

}  // namespace norvale::main_ui
