// The card of the viewers connected to this computer now: one row per
// viewer (who, from which system, by which road, for how long, with which
// device key), its "Bağlantıyı Kes", the microphone towards it and the note
// while this computer's sound goes to it, and under it the session's own
// permissions, folded until opened. The card only asks; the page sends the
// requests to the host side.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "app/kit/widgets.hpp"
#include "app/main_ui/permission_editor.hpp"
#include "app/main_ui/state.hpp"
#include "core/host/host_control.hpp"

namespace norvale::main_ui {

// The row's label: the viewer's name, with the name its device proof gave
// in parentheses when that differs; names made safe to show.
std::string viewer_label(const IncomingSession& session);
// The row's help: "system · road · minutes · fingerprint", the support
// note first when there is one. The minutes are whole, 0 for a clock that
// reads earlier than the start.
std::string viewer_help(const IncomingSession& session, Clock::time_point now);

struct MicrophoneRequest {
    std::uint64_t session_id = 0;
    bool on = false;
    bool operator==(const MicrophoneRequest&) const = default;
};

// What the card was asked for in one frame, for one session each.
struct SessionRequests {
    std::optional<std::uint64_t> disconnect;
    std::optional<PermChange> perms;
    std::optional<MicrophoneRequest> microphone;
};

SessionRequests connected_viewers_card(kit::Ui& ui, std::span<const IncomingSession> sessions, Clock::time_point now);

// Hands the requests to the host side, in the order disconnect,
// permissions, microphone; the sessions' rows change when the host reports.
void send_session_requests(const host::HostControl& host, const SessionRequests& requests);

}  // namespace norvale::main_ui
