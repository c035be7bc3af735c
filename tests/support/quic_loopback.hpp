// Test support: a host and a viewer joined by one real QUIC connection over
// 127.0.0.1, on the runtime of the calling task.
#pragma once

#include <functional>
#include <optional>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/udp.hpp>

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

// Where the viewer sends its packets, given the host endpoint's address: a
// test may put a forwarder of its own in between.
using LoopbackRoute = std::function<boost::asio::ip::udp::endpoint(boost::asio::ip::udp::endpoint host)>;

// The viewer's endpoint runs on `viewer_executor` when one is given (so that
// a benchmark can tell the two sides' threads apart), else on the caller's.
// Without `route` the viewer dials the host directly.
quic::Task<Result<QuicLoopback>> connect_quic_loopback(
    std::optional<boost::asio::any_io_executor> viewer_executor = std::nullopt, LoopbackRoute route = {});

}  // namespace norvale::testing
