// Cuts whatever a capture device delivers into 20-ms frames at 48000 Hz with
// the session's channel count, resampling linearly when the device runs at
// another rate.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "rt/mpsc.hpp"

namespace norvale::audio {

// Exactly channels × 960 interleaved samples.
using Frame = std::vector<float>;
using FrameSender = rt::mpsc::UnboundedSender<Frame>;
using FrameReceiver = rt::mpsc::Receiver<Frame>;

struct CaptureFramer {
    FrameSender frames;
    std::vector<float> pending;
    double phase = 0.0;
    std::array<float, 2> previous{};  // the last device frame, mapped
    std::uint32_t source_rate = 48000;
    bool have_previous = false;
    std::uint8_t source_channels = 0;
    std::uint8_t target_channels = 0;
};

// A framer for `channels` (1 or 2) that expects 48000 Hz with as many
// channels until told otherwise.
CaptureFramer make_capture_framer(FrameSender frames, std::uint8_t channels);

// Takes one delivered buffer. A change of rate or channel count discards the
// partial frame; samples after the last whole device frame are ignored.
// Never blocks: frames go on the unbounded queue, or are dropped once its
// receiver is gone.
void feed_capture_samples(CaptureFramer& framer, std::span<const float> samples, std::uint32_t rate,
                          std::uint8_t channels);

}  // namespace norvale::audio
