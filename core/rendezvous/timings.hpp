// The waits of the rendezvous client, in one record so that tests can
// shorten them or count them on a clock of their own.
#pragma once

#include <chrono>
#include <functional>

#include "quic/stream.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {

// Waits the given time; cancellation ends it early.
using Sleep = std::function<quic::Task<void>(std::chrono::milliseconds)>;

struct Timings {
    // The clock of the registration's pauses between attempts and of its
    // keep-alive cadence.
    Sleep sleep = [](std::chrono::milliseconds pause) { return rt::sleep(pause); };
    std::chrono::milliseconds keep_alive{20000};
    // How long a preparation waits for the peer's candidates once its own
    // are on their way.
    std::chrono::milliseconds peer_wait{10000};
    // How long a host waits on a prepared endpoint for the viewer's first
    // attempts.
    std::chrono::milliseconds reach_window{20000};
};

}  // namespace norvale::rendezvous
