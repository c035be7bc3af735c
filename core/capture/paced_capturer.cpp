#include "core/capture/paced_capturer.hpp"

#include <algorithm>

#include "core/yuv/convert.hpp"

namespace norvale::capture {

std::chrono::steady_clock::time_point process_start_instant() {
    static const auto start = std::chrono::steady_clock::now();
    return start;
}

PacedCapturer::PacedCapturer(VideoEncoder encoder, const CaptureSettings& settings, CaptureClock clock)
    : clock(std::move(clock)),
      i420_(yuv::i420_buffer_new(settings.width, settings.height)),
      encoder_(std::move(encoder)) {
    pacing_state.draw_cursor = settings.draw_cursor;
    pacing_state.last_encode = this->clock.now();
}

void PacedCapturer::request_keyframe() {
    encoder_.request_keyframe();
    pacing_state.resend = true;
}

Result<std::optional<EncodedFrame>> PacedCapturer::next_frame(std::chrono::nanoseconds timeout) {
    if (take_resend(pacing_state)) return encode_step();
    auto grabbed = grab(timeout);
    if (!grabbed) return fail(grabbed.error());
    if (*grabbed == Grab::none) return std::optional<EncodedFrame>{};
    if (!encode_after_capture(pacing_state, *grabbed == Grab::changed, clock.now()))
        return std::optional<EncodedFrame>{};
    return encode_step();
}

void PacedCapturer::convert(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height) {
    yuv::bgra_to_i420(bgra, width, height, width * 4, i420_);
}

void PacedCapturer::convert_changed(std::span<const std::uint8_t> bgra, std::uint32_t width, std::uint32_t height,
                                    std::span<const std::uint8_t> changed_rows) {
    yuv::bgra_to_i420_changed(bgra, width, height, width * 4, changed_rows, i420_);
}

Result<std::optional<EncodedFrame>> PacedCapturer::encode(Clock::time_point started) {
    pacing_state.last_encode = clock.now();
    auto encoded = encoder_.encode(i420_);
    if (!encoded) return fail(encoded.error());
    if (!*encoded) return std::optional<EncodedFrame>{};
    const auto done = clock.now();
    using std::chrono::duration_cast;
    using std::chrono::microseconds;
    EncodedFrame frame;
    frame.data = std::move((*encoded)->bytes);
    frame.keyframe = (*encoded)->keyframe;
    frame.width = i420_.width;
    frame.height = i420_.height;
    frame.pts_us = static_cast<std::uint64_t>(
        std::max<std::int64_t>(0, duration_cast<microseconds>(done - process_start_instant()).count()));
    frame.encode_us = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(duration_cast<microseconds>(done - started).count(), 0, UINT32_MAX));
    return std::optional<EncodedFrame>{std::move(frame)};
}

}  // namespace norvale::capture
