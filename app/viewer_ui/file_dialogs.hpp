// The file window's four dialogs: new folder, rename, recycle bin and the
// conflict question. Each is modal over a black backdrop, ignores Escape
// and clicks beside it, and appends at most one command per click.
#pragma once

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/file_widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// Draws the dialogs whose state is present, in the order new folder,
// rename, recycle bin, conflict (while the snapshot asks), each on a
// working copy of its state that is written back afterwards: a dialog that
// closed drops its state, the others keep their edited texts.
void file_dialogs(kit::Ui& ui, DosyalarUi& files, FileCommands& commands);

}  // namespace norvale::viewer_ui
