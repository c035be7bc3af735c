// The host waiting for an announced viewer on the endpoint prepared for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/host/host_shared.hpp"
#include "quic/endpoint.hpp"

namespace norvale::rendezvous {

// Hands every connection that arrives on `endpoint` within `window` to
// host_reached_task; the window also ends when the endpoint stops, or when
// a session of this reach has run to its end. Then waits for the sessions
// still running, logs "oturum uç noktası kapandı" (debug, with the viewer's
// name) and closes the endpoint.
quic::Task<void> host_reach_viewer(std::string viewer_name, quic::Endpoint endpoint,
                                   std::chrono::milliseconds window, std::shared_ptr<host::HostShared> shared);

}  // namespace norvale::rendezvous
