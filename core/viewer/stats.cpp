#include "core/viewer/stats.hpp"

#include <chrono>
#include <utility>

#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::seconds report_period{1};

float seconds_between(Clock::time_point earlier, Clock::time_point later) {
    return std::chrono::duration<float>(later - earlier).count();
}

}  // namespace

std::uint64_t process_clock_us() {
    static const Clock::time_point origin = Clock::now();
    const auto since = Clock::now() - origin;
    if (since.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(since).count());
}

void StreamSizeCell::set(std::uint32_t width, std::uint32_t height) {
    std::lock_guard lock(mutex_);
    width_ = width;
    height_ = height;
}

std::pair<std::uint32_t, std::uint32_t> StreamSizeCell::get() const {
    std::lock_guard lock(mutex_);
    return {width_, height_};
}

rt::awaitable<void> viewer_stats_task(quic::Connection connection, ViewerMsgSender messages,
                                      std::shared_ptr<VideoCounters> counters,
                                      std::shared_ptr<StreamSizeCell> stream_size,
                                      std::shared_ptr<RoundTripCell> round_trip, EventSink sink) {
    std::uint64_t previous_bytes = 0;
    std::uint64_t previous_frames = 0;
    Clock::time_point previous_report = Clock::now();
    for (;;) {
        auto closing = connection.closed();
        auto pause = rt::sleep(report_period);
        const auto woke = co_await rt::first_of(std::move(closing), std::move(pause));
        if (woke.index() == 0) co_return;

        messages.send(proto::viewer_msg::Ping{process_clock_us()});

        const Clock::time_point now = Clock::now();
        const float elapsed = seconds_between(previous_report, now);
        previous_report = now;

        const std::uint64_t bytes = counters->video_bytes.load(std::memory_order_relaxed);
        const std::uint64_t frames = counters->frames_decoded.load(std::memory_order_relaxed);
        const auto [width, height] = stream_size->get();
        const std::uint64_t measured_us = round_trip->load(std::memory_order_relaxed);
        const std::uint64_t decode_us = counters->last_decode_us.load(std::memory_order_relaxed);
        const quic::ConnectionStats transport = connection.stats();

        const float rtt_ms = measured_us != 0 ? static_cast<float>(measured_us) / 1000.0F
                                              : std::chrono::duration<float, std::milli>(transport.rtt).count();
        sink.push_and_repaint(viewer_event::FrameStats{
            .lost_packets = transport.lost_packets,
            .fps = static_cast<float>(frames - previous_frames) / elapsed,
            .mbps = static_cast<float>(bytes - previous_bytes) * 8.0F / elapsed / 1e6F,
            .rtt_ms = rtt_ms,
            .decode_ms = static_cast<float>(decode_us) / 1000.0F,
            .width = width,
            .height = height,
        });
        previous_frames = frames;
        previous_bytes = bytes;
    }
}

}  // namespace norvale::viewer
