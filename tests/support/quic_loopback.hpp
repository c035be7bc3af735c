// Test support: a host and a viewer joined by one real QUIC connection over
// 127.0.0.1, on the runtime of the calling task.
#pragma once

#include "base/error.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"

namespace norvale::testing {

// Both endpoints live as long as the object; the connections are shared
// handles that may be copied out.
struct QuicLoopback {
    quic::Endpoint host_endpoint;
    quic::Endpoint viewer_endpoint;
    quic::Connection host;    // the side that accepted
    quic::Connection viewer;  // the side that connected
};

quic::Task<Result<QuicLoopback>> connect_quic_loopback();

}  // namespace norvale::testing
