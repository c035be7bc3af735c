// The transfer queue below the panes: the summary with pause and clear,
// the progress bar and a scrolling list of items with their glyphs,
// states and buttons. It shows the last snapshot only: a click appends a
// command, and what it changes shows with the next snapshot.
#pragma once

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/file_widgets.hpp"
#include "core/viewer/kuyruk_turleri.hpp"

namespace norvale::viewer_ui {

inline constexpr float queue_list_height = 110;

void queue_panel(kit::Ui& ui, const kuyruk::KuyrukOzeti& queue, FileCommands& commands);

}  // namespace norvale::viewer_ui
