// The file-transfer window "Dosyalar": a floating window over the viewer
// with its toolbar (sort, download, upload), the local and remote panes
// side by side, the transfer queue below, and its dialogs.
#pragma once

#include <vector>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

inline constexpr float files_window_width = 880;
inline constexpr float files_window_height = 560;
inline constexpr float files_window_min_width = 560;
inline constexpr float files_window_min_height = 380;
inline constexpr float min_pane_side = 180;

// Draws the window and its dialogs while it is open and returns the
// commands the frame collected, each for the session's transfer queue;
// nothing while it is closed. Its close button clears the open flag.
std::vector<viewer::ViewerCommand> dosyalar_window(kit::Ui& ui, DosyalarUi& files);

}  // namespace norvale::viewer_ui
