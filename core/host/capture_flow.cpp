#include "core/host/capture_flow.hpp"

namespace norvale::host {

PassVerdict apply_flow_signals(VideoFlowState& flow, CaptureFlow& mine, capture::ScreenCapturer& capturer) {
    if (flow.stop.load()) {
        return PassVerdict::stop;
    }
    if (flow.keyframe_request.exchange(false)) {
        capturer.request_keyframe();
    }
    if (const std::uint32_t bitrate = flow.bitrate.load(); bitrate != mine.last_bitrate) {
        capturer.set_bitrate(bitrate);
        mine.last_bitrate = bitrate;
    }
    const bool congested = in_flight(flow.sent_seq.load(), flow.acked_seq.load()) >= flow.in_flight_limit.load();
    if (congested != mine.congested) {
        capturer.set_congested(congested);
        mine.congested = congested;
        if (congested) {
            flow.congestion_count.fetch_add(1);
        }
    }
    return PassVerdict::capture;
}

std::chrono::milliseconds next_frame_timeout(const CaptureFlow& mine) {
    return std::chrono::milliseconds(mine.congested ? 5 : 30);
}

}  // namespace norvale::host
