// What the viewer window draws: the central area in its two faces (the
// picture, the waiting card with the ended panel and the key-changed box),
// the restart confirmation, the toast line and the transfer card. Each
// hands its decisions back through flags its caller reads after drawing.
#pragma once

#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

#include "app/kit/widgets.hpp"
#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// Decisions of one frame's central area.
struct CentralFlags {
    bool retry = false;
    bool close = false;
    // The key-changed box's trust: the fingerprint to remember for the target.
    std::optional<std::string> trusted;
};

// What the panels read from the frame's input and the system.
struct PanelInput {
    bool enter_pressed = false;  // an Enter press among this frame's events
    std::function<std::optional<std::string>()> clipboard_text;
};

// The toolkit window flags of the window's fixed areas.
inline constexpr ImGuiWindowFlags area_window_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                                      ImGuiWindowFlags_NoSavedSettings |
                                                      ImGuiWindowFlags_NoBringToFrontOnFocus;

// The central area as a toolkit window of its own spanning `area`.
CentralFlags viewer_central_area(kit::Ui& kit, ViewerUi& ui, const PictureRect& area, const PanelInput& input);

// The password row of the ended panel; true when Enter left the field.
bool password_row(kit::Ui& kit, ViewerUi& ui, const PanelInput& input);

struct RestartFlags {
    bool cancel = false;
    bool confirm = false;
};
RestartFlags restart_confirm_dialog(kit::Ui& kit);

// The newest toast, after the expired ones are removed.
void toast_label(kit::Ui& kit, std::vector<Toast>& toasts, Clock::time_point now);

void transfer_banner(kit::Ui& kit, const viewer::viewer_event::FileProgress& progress);

}  // namespace norvale::viewer_ui
