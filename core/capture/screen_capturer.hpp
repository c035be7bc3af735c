// The host's screen capture interface: a capturer grabs one display, converts
// it to I420 and encodes H.264; the capture thread sees only this interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/platform/display.hpp"

namespace norvale::capture {

struct CaptureSettings {
    std::uint32_t width = 0;  // encoded picture, rounded down to even by the capturer
    std::uint32_t height = 0;
    std::uint32_t max_fps = 0;
    std::uint32_t bitrate = 0;  // bit/s
    bool draw_cursor = false;
};

struct EncodedFrame {
    std::vector<std::uint8_t> data;  // Annex B NAL units of one picture
    std::uint64_t pts_us = 0;        // from process_start_instant() to the encoder's return
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t encode_us = 0;  // pointer drawing, conversion and encoding
    bool keyframe = false;
};

// The process's monotonic time origin, fixed on first use.
std::chrono::steady_clock::time_point process_start_instant();

// Used by one thread only. After an error of `next_frame` the owner drops the
// capturer and starts a new one.
class ScreenCapturer {
public:
    virtual ~ScreenCapturer() = default;

    // An encoded picture, nothing (no change, too early for a re-send, held
    // back while congested, or skipped by the encoder), or an error.
    virtual Result<std::optional<EncodedFrame>> next_frame(std::chrono::nanoseconds timeout) = 0;
    // The held picture goes out again as an IDR frame at the next call that
    // is not congested.
    virtual void request_keyframe() = 0;
    virtual void set_bitrate(std::uint32_t bitrate) = 0;
    // While congested, changes are remembered instead of encoded.
    virtual void set_congested(bool congested) = 0;
    virtual std::string encoder_name() const = 0;
    virtual std::pair<std::uint32_t, std::uint32_t> frame_size() const = 0;
};

// Desktop duplication first; the plain screen copy when duplication cannot be
// set up or `NORVALE_FORCE_GDI` is present in the environment.
Result<std::unique_ptr<ScreenCapturer>> start_capture(const platform::MonitorInfo& monitor,
                                                      const CaptureSettings& settings);

}  // namespace norvale::capture
