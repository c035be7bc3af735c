// What the capture thread does with its stream's flow-control record on every
// pass: stop, hand key-frame requests, bitrate changes and congestion to the
// capturer, and choose how long to wait for the next picture.
#pragma once

#include <chrono>
#include <cstdint>

#include "core/capture/screen_capturer.hpp"
#include "core/host/video_flow.hpp"

namespace norvale::host {

// The capture thread's own view of what its current capturer was last told.
struct CaptureFlow {
    // For a capturer just opened with `bitrate`: it starts uncongested.
    explicit CaptureFlow(std::uint32_t bitrate) : last_bitrate(bitrate) {}

    std::uint32_t last_bitrate;
    bool congested = false;
};

enum class PassVerdict { capture, stop };

// One pass before asking for the next picture. `stop` when the stream was
// stopped (the capturer is then left alone); otherwise a pending key-frame
// request is taken and passed on once, a changed bitrate is passed on, and a
// change of the congested state (frames in flight at or above the limit) is
// passed on, entering it counting one more congestion episode.
PassVerdict apply_flow_signals(VideoFlowState& flow, CaptureFlow& mine, capture::ScreenCapturer& capturer);

// How long one `next_frame` call may wait: short while congested, so that the
// end of congestion reaches the capturer quickly.
std::chrono::milliseconds next_frame_timeout(const CaptureFlow& mine);

}  // namespace norvale::host
