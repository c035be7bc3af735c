#include "core/host/video_sender.hpp"

#include <optional>
#include <utility>

#include "proto/frame.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

// Tells the capture thread its stream is over, however the sender ends.
class StopOnExit {
public:
    explicit StopOnExit(std::shared_ptr<VideoFlowState> flow) : flow_(std::move(flow)) {}
    StopOnExit(const StopOnExit&) = delete;
    StopOnExit& operator=(const StopOnExit&) = delete;
    ~StopOnExit() { flow_->stop.store(true); }

private:
    std::shared_ptr<VideoFlowState> flow_;
};

proto::VideoHeader header_of(const capture::EncodedFrame& frame, std::uint64_t seq) {
    return {.seq = seq,
            .width = frame.width,
            .height = frame.height,
            .keyframe = frame.keyframe,
            .pts_us = frame.pts_us,
            .encode_us = frame.encode_us,
            .codec = proto::VideoCodec::H264};
}

rt::awaitable<Result<void>> send_frames(quic::SendStream& stream, VideoFlowState& flow, FrameReceiver& frames) {
    for (std::uint64_t seq = 1;; ++seq) {
        std::optional<capture::EncodedFrame> frame = co_await frames.recv();
        if (!frame) {
            co_return Result<void>{};
        }
        flow.sent_seq.store(seq);
        const proto::VideoHeader header = header_of(*frame, seq);
        // A frame the stream took only part of resets the stream, so the viewer never reads a torn one.
        Result<void> written = co_await proto::write_video_frame(stream, header, frame->data);
        if (!written) co_return written;
    }
}

}  // namespace

rt::awaitable<void> host_video_rate_timer(quic::Connection connection, std::shared_ptr<VideoFlowState> flow,
                                          RateTimerConfig rates) {
    RateTimerState state(RateClock::now());
    for (;;) {
        co_await rt::sleep(rate_timer_period);
        const quic::ConnectionStats stats = connection.stats();
        rate_timer_tick(*flow, state, rates, stats.rtt, RateClock::now());
    }
}

rt::awaitable<Result<void>> host_video_sender(quic::SendStream stream, std::shared_ptr<VideoFlowState> flow,
                                              quic::Connection connection, FrameReceiver frames,
                                              RateTimerConfig rates) {
    const StopOnExit stop_capture(flow);
    const auto executor = co_await rt::asio::this_coro::executor;
    rt::TaskGroup timer(executor);
    timer.spawn(host_video_rate_timer(std::move(connection), flow, rates));
    Result<void> sent = co_await send_frames(stream, *flow, frames);
    co_await timer.close();
    co_return sent;
}

}  // namespace norvale::host
