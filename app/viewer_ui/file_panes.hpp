// The two panes of the file window: the local folder on the left, the
// host's on the right. Each draws its header, path, search, a list whose
// rows toggle their selection, open folders on a double click and drag
// onto the other pane, and its error notice.
#pragma once

#include <imgui.h>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/file_widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// The drag payloads: a local row's name, and a remote row's.
inline constexpr const char* local_payload = "yerel-oge";
inline constexpr const char* remote_payload = "uzak-oge";
inline constexpr float file_row_height = 26;

// What a row shows of an entry.
struct RowFields {
    std::string_view name;
    bool is_dir = false;
    std::uint64_t size = 0;
    std::uint64_t modified = 0;
};
// Paints one row into `area` (it reacts to nothing itself).
void file_row(kit::Ui& ui, const ImRect& area, const RowFields& fields, bool selected);

// `body` in a framed pane of `size` named `id`.
void pane_frame(kit::Ui& ui, const char* id, ImVec2 size, const std::function<void()>& body);
void local_pane(kit::Ui& ui, DosyalarUi& files, FileCommands& commands);
void remote_pane(kit::Ui& ui, DosyalarUi& files, FileCommands& commands);

}  // namespace norvale::viewer_ui
