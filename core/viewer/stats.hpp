// The session's once-a-second ticker: a `Ping` to the host, and the
// statistics the window shows.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/viewer/event_sink.hpp"
#include "core/viewer/video.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"

namespace norvale::viewer {

// Microseconds since a process-wide monotonic origin fixed at its first use;
// what `Ping` carries and `Pong` echoes.
std::uint64_t process_clock_us();

// The size of the host's current video stream, from its `StreamSize`.
class StreamSizeCell {
public:
    void set(std::uint32_t width, std::uint32_t height);
    std::pair<std::uint32_t, std::uint32_t> get() const;

private:
    mutable std::mutex mutex_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

// The last round trip measured from `Pong`, in microseconds; 0 before one.
using RoundTripCell = std::atomic<std::uint64_t>;

// Every second until the connection has ended: `Ping`, then `FrameStats`
// over the real elapsed time, with the measured round trip or else the
// transport's estimate.
rt::awaitable<void> viewer_stats_task(quic::Connection connection, ViewerMsgSender messages,
                                      std::shared_ptr<VideoCounters> counters,
                                      std::shared_ptr<StreamSizeCell> stream_size,
                                      std::shared_ptr<RoundTripCell> round_trip, EventSink sink);

}  // namespace norvale::viewer
