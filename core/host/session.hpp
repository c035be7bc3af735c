// The life of one viewer on the host up to its admission and registration:
// the control stream, the handshake, the first messages and the registry
// entry; the admitted session itself is served by the host's SessionRunner.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/host/handshake.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/record_slot.hpp"
#include "core/platform/display.hpp"
#include "quic/connection.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// Everything an admitted, registered session is served with.
struct AdmittedSession {
    std::uint64_t session_id = 0;
    quic::Connection connection;
    // The control stream, the runner's alone from here on: `Accepted` and
    // the announcements have been written on it.
    quic::BiStream control;
    std::shared_ptr<HostShared> shared;
    Admission admission;
    std::vector<platform::MonitorInfo> displays;  // as sent in `Accepted`
    bool allow_resize = false;                    // the setting at admission; later changes do not reach the session
    std::shared_ptr<SharedPerms> perms;
    rt::mpsc::Receiver<SessionCommand> commands;  // from the window, through the registry
    std::shared_ptr<gunluk::SessionFileLog> file_log;
};

// Waits (bounded) for the viewer's control stream, runs the handshake and,
// for an admitted viewer, lists the displays, writes `Accepted` and the
// announcements, takes the session's share of keeping the computer awake,
// registers the session (registry entry, active count, `SessionStarted`, the
// record in `record`) and hands it to the host's SessionRunner, whose result
// it gives. The display list and the share are asked on the blocking pool
// for at most the blocking wait each; without an answer the session goes on
// with no display announced, or without the share.
// A refused viewer gets its `Denied` and up to the refusal linger to read it
// before the handshake's error is returned. Nothing is registered when any
// step before the registration fails; undoing the registration is the
// caller's (host_connection).
quic::Task<Result<SessionEnd>> host_session(std::string route, std::uint64_t session_id, quic::Connection connection,
                                            std::shared_ptr<HostShared> shared,
                                            std::shared_ptr<gunluk::SessionFileLog> file_log,
                                            std::shared_ptr<SessionRecordSlot> record);

}  // namespace norvale::host
