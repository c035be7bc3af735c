#include "core/capture/gdi_capturer.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace norvale::capture {
namespace {

std::int32_t saturate_i32(double value) {
    if (std::isnan(value)) return 0;
    return static_cast<std::int32_t>(std::clamp(value, double{std::numeric_limits<std::int32_t>::min()},
                                                double{std::numeric_limits<std::int32_t>::max()}));
}

}  // namespace

Clock::duration GdiCapturer::capture_interval(std::uint32_t max_fps) {
    const double fps = std::clamp<double>(max_fps, 5, 60);
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / fps));
}

std::uint64_t GdiCapturer::change_hash(std::span<const std::uint8_t> bits) {
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    const std::size_t words = bits.size() / 8;
    for (std::size_t i = 0; i < words; i += 7) {
        std::uint64_t word;
        std::memcpy(&word, bits.data() + i * 8, 8);  // x86-64 is little-endian
        hash = (hash ^ word) * 0x100000001b3ULL;
    }
    return hash;
}

Result<std::unique_ptr<GdiCapturer>> GdiCapturer::create(const platform::MonitorInfo& monitor,
                                                         const CaptureSettings& settings, const OpenCopier& open,
                                                         CaptureClock clock) {
    if (monitor.width_px < 1 || monitor.height_px < 1) return fail("geçersiz ekran boyutu");
    auto copier = open(saturate_i32(monitor.left), saturate_i32(monitor.top), monitor.width_px, monitor.height_px);
    if (!copier) return fail(copier.error());
    auto encoder = VideoEncoder::create(settings.width, settings.height, settings.max_fps, settings.bitrate);
    if (!encoder) return fail(encoder.error());
    return std::unique_ptr<GdiCapturer>(new GdiCapturer(std::move(*encoder), settings, std::move(clock),
                                                        std::move(*copier), monitor.width_px, monitor.height_px));
}

GdiCapturer::GdiCapturer(VideoEncoder encoder, const CaptureSettings& settings, CaptureClock clock,
                         std::unique_ptr<platform::ScreenCopier> copier, std::int32_t width, std::int32_t height)
    : PacedCapturer(std::move(encoder), settings, std::move(clock)),
      copier_(std::move(copier)),
      width_(width),
      height_(height),
      bits_(std::size_t(width) * std::size_t(height) * 4),
      interval_(capture_interval(settings.max_fps)),
      last_capture_(this->clock.now() - interval_) {}

Result<PacedCapturer::Grab> GdiCapturer::grab(std::chrono::nanoseconds timeout) {
    const auto elapsed = std::max(clock.now() - last_capture_, Clock::duration::zero());
    if (elapsed < interval_) {
        clock.sleep(std::min<Clock::duration>(timeout, interval_ - elapsed));
        if (clock.now() - last_capture_ < interval_) return Grab::none;
    }
    last_capture_ = clock.now();
    if (auto copied = copier_->copy(bits_); !copied) return fail(copied.error().wrap("BitBlt"));
    if (pacing_state.draw_cursor) copier_->draw_pointer(bits_);
    const std::uint64_t hash = change_hash(bits_);
    const bool changed = !pacing_state.has_picture || hash != hash_;
    hash_ = hash;
    pacing_state.has_picture = true;
    return changed ? Grab::changed : Grab::unchanged;
}

Result<std::optional<EncodedFrame>> GdiCapturer::encode_step() {
    const auto started = clock.now();
    convert(bits_, static_cast<std::uint32_t>(width_), static_cast<std::uint32_t>(height_));
    return encode(started);
}

}  // namespace norvale::capture
