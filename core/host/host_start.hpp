// What the host side is started with, the start itself and the handle its
// caller keeps: the program builds its host from these.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <variant>

#include "base/error.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/handshake_shares.hpp"
#include "core/host/host_control.hpp"
#include "core/host/host_event.hpp"
#include "core/host/listener_rules.hpp"
#include "core/host/registration.hpp"
#include "core/net/session_auth.hpp"
#include "core/platform/keep_awake.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

class HostShared;
struct AdmittedSession;
class SupportRoad;
class SessionServices;

// The host side's fixed waits and limits; tests shorten them.
struct HostTimings {
    std::chrono::milliseconds control_stream_wait{10000};
    std::chrono::milliseconds hello_wait{10000};
    // The whole of a handshake before the viewer is admitted, bar the local
    // user's approval: a real viewer needs a few round trips of it.
    std::chrono::milliseconds unauthenticated_limit{20000};
    std::chrono::milliseconds approval_wait{60000};
    // How long a refused viewer has to read its `Denied` before we close.
    std::chrono::milliseconds refusal_linger{2000};
    net::HostAuthTimings auth;
    ListenerTimings listener;
    // How long a session waits for a blocking call that may not return: a
    // platform service (the display list, the sound devices, keeping the
    // computer awake and letting it sleep, a restart) or a file another
    // process may keep locked (the known devices, the session log). Then it
    // goes on without it, or fails with "zaman aşımı" where it cannot.
    std::chrono::milliseconds blocking_wait{5000};
};

// Runs for the life of the host side and makes it reachable (listening,
// registration), starting `host_connection` for each viewer that arrives.
using HostService = std::function<rt::awaitable<void>(std::shared_ptr<HostShared>)>;

// How a session that ran ended: the viewer's `Goodbye`, or the close of its
// connection by either side, as its receive loop saw it.
struct ViewerGoodbye {};
using SessionEnd = std::variant<ViewerGoodbye, quic::ConnectionClose>;

// Serves one admitted and registered session until it ends; how it ended, or
// its error, becomes the session's end text.
using SessionRunner = std::function<rt::awaitable<Result<SessionEnd>>(AdmittedSession)>;

// What the host side is started with besides its settings; `service` and
// `run_session` are required.
struct HostParts {
    HostService service;
    SessionRunner run_session;
    // The support-document road; without one no viewer is admitted that way.
    std::shared_ptr<const SupportRoad> support;
    // The registration with the rendezvous server; without it the host is
    // reachable by direct connection only, as when no server is configured.
    RegistrationTask registration;
    // The sessions' clipboard, file and audio features; without them a
    // session answers as a host that has none.
    std::shared_ptr<const SessionServices> services;
    HostTimings timings;
    // The handshakes of viewers that have proved nothing yet; each holds an
    // approval prompt, a password exchange or a stream wait.
    HandshakeLimits handshakes;
    // Keeps the computer awake while sessions run; every running session holds a share.
    platform::KeepAwakeOwner keep_awake = platform::process_keep_awake();
};

// Kept by the caller of start_host for the life of the program.
struct HostHandle {
    HostControl control;
    // The host side's events; dropping it leaves the host running.
    rt::mpsc::Receiver<HostEvent> events;
};

// Puts back display modes a crashed host left changed, loads or makes the host
// certificate in the data directory of `settings`, builds the session server
// configuration, draws the one-time password and starts
// `parts.service` as a detached task on `executor`. Fails, with nothing
// started, when the certificate or the configuration cannot be had.
Result<HostHandle> start_host(rt::Executor executor, std::shared_ptr<config::ConfigPublisher> settings,
                              HostParts parts);

}  // namespace norvale::host
