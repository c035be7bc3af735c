// The host waiting for an announced viewer on the endpoint prepared for it.
#pragma once

#include <chrono>
#include <memory>
#include <string>

#include "core/host/handshake_shares.hpp"
#include "core/host/host_shared.hpp"
#include "core/rendezvous/preparation_places.hpp"
#include "quic/endpoint.hpp"

namespace norvale::rendezvous {

// An announced viewer and the endpoint prepared for it.
struct ViewerReach {
    std::string viewer_name;
    host::AnnouncedViewer viewer;
    quic::Endpoint endpoint;
    std::chrono::milliseconds window{};
    // The preparation's place, given back once the window is over.
    std::shared_ptr<const PreparationPlace> place;
};

// Hands every connection that arrives on the endpoint within the window to
// host_reached_task, marked as the announced viewer's for the share of
// handshakes it is charged to: one whose first packet came in time is
// served even when its handshake ends after the window. The window also
// ends when the endpoint stops, or when a session of this reach has run to
// its end. Then waits for
// the sessions still running, logs "oturum uç noktası kapandı" (debug, with
// the viewer's name) and closes the endpoint.
quic::Task<void> host_reach_viewer(ViewerReach reach, std::shared_ptr<host::HostShared> shared);

}  // namespace norvale::rendezvous
