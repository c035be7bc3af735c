// The toolbar's middle groups: the remote's sound with its volume, this
// computer's microphone and the talking indicator; sending files, the file
// window, the transfer indicator, the remote clipboard's files and the
// actions menu. Each guarded control is disabled without its permission
// and then tells why on hover.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// What the toolbar asks of the session and the window in one frame.
struct ToolbarRequests {
    std::vector<viewer::ViewerCommand> commands;  // for the session, in the order they arose
    std::optional<bool> full_screen;              // enter (true) or leave full screen
    bool close = false;
    bool pick_files = false;    // "Dosya gönder": the dialog whose files go to the host
    bool files_opened = false;  // the file window opened: its local pane is read again
};

// The icon's colour of a sound or microphone switch: `on_colour` while
// permitted and on, the text colour while permitted and off, else the
// label colour.
kit::Colour switch_icon_colour(const brand::Brand& brand, bool permitted, bool on, kit::Colour on_colour);

// The volume as a whole percent, halves away from zero.
int volume_percent(float level);

// Whether the queue still has an item waiting, asking, running or paused.
bool transfers_running(const kuyruk::KuyrukOzeti& queue);

// "Dosyalar": closes an open file window, or opens it and, when no remote
// listing is held or asked for, asks for the host's roots. True when it
// opened.
bool toggle_files_window(DosyalarUi& files, std::vector<viewer::ViewerCommand>& commands);

// The hover text of the last item, shown also while it is disabled.
void hover_text(kit::Ui& kit, std::string_view text);
// `text` while `permitted`, else the refusal.
void guarded_hover_text(kit::Ui& kit, bool permitted, std::string_view text, std::string_view refusal);

// The sound switch, the volume while the sound plays, the microphone
// switch and the talking indicator, with one `SetAudio` when either switch
// flipped.
void sound_controls(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests);

// "Dosya gönder", "Dosyalar", the transfer indicator, the remote
// clipboard's button and "Özel tuşlar".
void file_controls(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests);

// The size of a toolkit button showing `shown` in the row.
ImVec2 toolbar_button_size(const std::string& shown);

}  // namespace norvale::viewer_ui
