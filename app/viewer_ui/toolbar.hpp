// The viewer toolbar: the strip across the top of a connected session's
// window. Who the remote is, the picture's display, quality and width, the
// resolution fit, the sound, file and clipboard controls with the actions
// menu, full screen, hiding, the device's identity and the end of the
// session. It keeps nothing of its own: what it changes is in `ViewerUi`,
// what it asks of the session and the window comes back in
// `ToolbarRequests`.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/state.hpp"
#include "app/viewer_ui/toolbar_controls.hpp"

namespace norvale::viewer_ui {

// A hidden toolbar returns while the pointer is less than this far below
// the window's top edge.
inline constexpr float toolbar_return_edge = 4;
// The fingerprint's text shows only when the row has more room than this.
inline constexpr float fingerprint_room = 260;
// The width limits offered, 0 being the remote's own width.
inline constexpr std::array<std::uint32_t, 6> offered_widths{1280, 1600, 1920, 2560, 3840, 0};

// Shows the hidden toolbar again when the pointer is at the top edge and no
// button is held on the remote (a drag up there must not bring it back).
void return_toolbar_at_top_edge(ViewerUi& ui, std::optional<Point> pointer);

// The remote system's name, shown as it is in every language.
std::string_view system_name(proto::Platform os);

// The width combo's face: "1920p", or "Yerel" translated for no limit.
std::string width_face(std::uint32_t width);

// "Pencereye uydur" was switched: the fit starts afresh, and switching it
// off asks the host to return to its own mode.
std::optional<viewer::viewer_command::Resize> fit_switched(ViewerUi& ui);

// The shown toolbar's height in the current frame's style: its top margin,
// one row of widgets and the bottom margin that carries the accent.
float viewer_toolbar_height();

// The toolbar panel across the top of a window `width` wide, drawn only
// while the session is connected and the toolbar shown; its height (0 when
// not drawn). Drawn without taking input when `enabled` is false.
float viewer_toolbar_panel(kit::Ui& kit, ViewerUi& ui, float width, bool enabled, ToolbarRequests& requests);

}  // namespace norvale::viewer_ui
