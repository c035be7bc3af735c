// The host's long-running service: it makes this computer reachable, by the
// direct listener and through the rendezvous registration, anew for every
// version of the settings, and hands every arriving viewer to host_connection.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/registration.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

// The service production passes to start_host. One pass per settings version:
// it tells the window why the host does not register (incoming connections
// off, no server) or starts the registration, keeps the direct listener while
// `accept_incoming`, `direct_listen` and `direct_port` stay the same and
// otherwise closes it ("ayarlar degisti", code 0, which ends the sessions that
// came in through it) and binds a new one, and accepts on it. The next
// settings version aborts the pass's tasks together; sessions go on. Keeps
// `bound_direct_port` of `shared` up to date.
rt::awaitable<void> host_service(std::shared_ptr<HostShared> shared);

// A direct listener: its QUIC server endpoint and the UDP port it is bound to.
struct BoundListener {
    std::uint16_t port = 0;
    quic::Endpoint endpoint;
};

// A UDP socket on all IPv4 interfaces at `port` (0: the system picks) with a
// QUIC server endpoint of `server` on it. A failed bind carries the system's
// error among its causes (see is_address_in_use).
quic::Task<Result<BoundListener>> bind_direct_listener(std::shared_ptr<const quic::ServerConfig> server,
                                                       std::uint16_t port);

// Runs host_connection as a detached task, with the route "doğrudan IP ({})"
// (translated) filled with the remote address, for every connection the
// endpoint accepts; ends when the endpoint is closed.
quic::Task<void> host_accept_loop(quic::Endpoint endpoint, std::shared_ptr<HostShared> shared);

// Passes the registration's status lines on to the window and starts the
// reach of every announced viewer as a detached task; ends when every sender
// is gone.
quic::Task<void> host_incoming_loop(rt::mpsc::Receiver<RegistrationNotice> notices, std::shared_ptr<HostShared> shared);

// One connection that reached an announced viewer's endpoint. `served` is
// shared by every connection of that reach: once an admitted session of the
// reach has ended, later connections are dropped; until then each is a
// session of its own, routed by the remote address ("?" when it has no
// port). An attempt that ends before it is admitted uses nothing up.
quic::Task<void> host_reached_task(quic::Connection connection, std::shared_ptr<std::atomic<bool>> served,
                                   std::shared_ptr<HostShared> shared);

}  // namespace norvale::host
