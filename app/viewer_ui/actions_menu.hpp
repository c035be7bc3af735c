// The actions menu behind the toolbar's "Özel tuşlar": the key combinations
// and actions that cannot be typed through the picture, and three view
// options.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// The secure-attention item's text: the force-quit keys for a Mac host,
// else Ctrl+Alt+Del (also before the host is known). A Turkish source text.
std::string_view secure_attention_label(const std::optional<viewer::AcceptedHost>& host);

// The menu's items inside the open popup; their commands are appended to
// `commands`. A button that acts closes the menu, the check boxes leave it
// open. The restart item only asks for the confirmation.
void viewer_actions_menu(kit::Ui& kit, ViewerUi& ui, std::vector<viewer::ViewerCommand>& commands);

}  // namespace norvale::viewer_ui
