// The panes' header rows (title, refresh, "Üst klasör"), the remote
// pane's toolbar (search, new folder, rename, delete) and the row shown
// while the first remote listing is awaited.
#pragma once

#include <string>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/file_widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// What the remote pane works from in one frame: the held listing's path,
// parent, writable flag and roots, or an empty top level without one.
struct RemoteView {
    std::string path;
    std::string parent;
    bool writable = false;
    std::vector<proto::RootEntry> roots;
};
RemoteView remote_view(const DosyalarUi& files);

// A 24 × 24 refresh glyph that reacts to clicks; true when clicked.
bool refresh_icon_button(kit::Ui& ui, const char* id);

// Refresh reloads the local folder; "Üst klasör" opens its parent.
void local_pane_header(kit::Ui& ui, DosyalarUi& files);
// Refresh lists the remote folder again; "Üst klasör" lists its parent.
void remote_pane_header(kit::Ui& ui, DosyalarUi& files, const RemoteView& view, FileCommands& commands);
// The remote search and the three actions, which open their dialogs.
void file_panel_toolbar(kit::Ui& ui, DosyalarUi& files, const RemoteView& view);
void remote_loading_row(kit::Ui& ui);

}  // namespace norvale::viewer_ui
