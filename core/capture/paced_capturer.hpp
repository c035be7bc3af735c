// The part both capturers share: the pacing state, the I420 picture, the
// encoder and the `next_frame` skeleton around a capturer-specific grab.
#pragma once

#include <span>

#include "core/capture/pacing.hpp"
#include "core/capture/screen_capturer.hpp"
#include "core/capture/video_encoder.hpp"
#include "core/yuv/i420_buffer.hpp"

namespace norvale::capture {

class PacedCapturer : public ScreenCapturer {
public:
    Result<std::optional<EncodedFrame>> next_frame(std::chrono::nanoseconds timeout) final;
    void request_keyframe() final;
    void set_bitrate(std::uint32_t bitrate) final { encoder_.set_bitrate(bitrate); }
    void set_congested(bool congested) final { pacing_state.congested = congested; }
    std::pair<std::uint32_t, std::uint32_t> frame_size() const final { return {i420_.width, i420_.height}; }

    const PacingState& pacing() const { return pacing_state; }

protected:
    PacedCapturer(VideoEncoder encoder, const CaptureSettings& settings, CaptureClock clock = {});

    enum class Grab {
        changed,
        unchanged,
        none,  // nothing to decide now (too early to grab)
    };
    virtual Result<Grab> grab(std::chrono::nanoseconds timeout) = 0;
    // Prepares the held picture and encodes it (via `convert` and `encode`).
    virtual Result<std::optional<EncodedFrame>> encode_step() = 0;

    void convert(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height);
    // Converts only the row pairs that sample a row flagged in `changed_rows`:
    // the rest of the I420 picture must hold this picture's conversion.
    void convert_changed(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                         std::span<const std::uint8_t> changed_rows);
    // Encodes the converted picture; `started` is when the encode step began.
    Result<std::optional<EncodedFrame>> encode(Clock::time_point started);

    PacingState pacing_state;
    const CaptureClock clock;

private:
    yuv::I420Buffer i420_;
    VideoEncoder encoder_;
};

}  // namespace norvale::capture
