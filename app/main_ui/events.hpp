// What the main window does with what reaches it: the host side's events,
// the update check's result and the tray's item texts, each a rule over the
// window's plain state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "app/main_ui/state.hpp"
#include "app/update/status.hpp"
#include "core/config/config.hpp"
#include "core/host/host_event.hpp"

namespace norvale::main_ui {

// A name a peer chose, made safe to show: control characters and the bidi
// embedding, override and isolate characters (U+202A–U+202E,
// U+2066–U+2069) removed, bytes that are not UTF-8 replaced, and cut to 64
// characters, the last of them "…".
std::string peer_text(std::string_view text);
inline constexpr std::size_t peer_text_limit = 64;

// What an event asks of the window beyond its state.
struct EventEffects {
    bool bring_forward = false;         // show, restore, focus and ask for attention
    bool reload_known_devices = false;  // a viewer was admitted, perhaps newly remembered
};

// Applies one host event at `now`; notices are translated here.
EventEffects apply_host_event(HostState& state, host::HostEvent event, Clock::time_point now);

// What the tray's handlers send the window.
namespace tray_command {
struct Show {
    std::optional<std::string> page;  // "ayarlar" opens the settings
};
// One of the three tray switches was changed and saved.
struct SwitchesChanged {};
struct CheckUpdates {};
}  // namespace tray_command
using TrayCommand = std::variant<tray_command::Show, tray_command::SwitchesChanged, tray_command::CheckUpdates>;

// What a tray command asks of the window.
struct TrayOutcome {
    bool show = false;           // visible, restored and focused
    bool open_settings = false;  // the settings page on a fresh working copy
    bool read_switches = false;  // take the three switches from the saved settings
    bool check_updates = false;  // check at once and tell the outcome
    bool operator==(const TrayOutcome&) const = default;
};
TrayOutcome tray_outcome(const TrayCommand& command);

// Copies the three tray switches (incoming connections, approval, clipboard)
// of `saved` into `settings`.
void take_tray_switches(const config::Config& saved, config::Config& settings);

// The update check's shared result as the frame copies it.
struct UpdateCheckCopy {
    std::optional<std::string> latest;
    std::optional<std::string> error;
    std::uint64_t generation = 0;
};

// What the user asked to hear of the update check.
struct UpdateNotices {
    std::uint64_t seen = 0;  // the generation last taken in
    bool asked = false;      // the user asked for a check and waits for its outcome
};

// The notice a new generation of the check gives the user who asked for it,
// else none; takes the generation in either way.
std::optional<std::string> update_notice(UpdateNotices& notices, const UpdateCheckCopy& check,
                                         std::string_view product_name, std::string_view version);

// The tray's texts and the update item's action (0 check, 1 open the
// download page, 2 restart).
struct TrayItems {
    std::string status;
    std::string update;
    std::uint8_t update_mode = 0;
    bool operator==(const TrayItems&) const = default;
};
TrayItems tray_items(const config::Config& settings, bool online, const update::UpdateStatus& status,
                     const std::optional<std::string>& latest);

}  // namespace norvale::main_ui
