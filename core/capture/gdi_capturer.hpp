// The fall-back capturer: a plain copy of the display's rectangle at a paced
// rate with the pointer drawn in, and a sampled hash that tells changes apart.
#pragma once

#include <functional>
#include <memory>

#include "core/capture/paced_capturer.hpp"
#include "core/dil/cevrilecek.hpp"
#include "core/platform/screen_capture.hpp"

namespace norvale::capture {

class GdiCapturer final : public PacedCapturer {
public:
    using OpenCopier = std::function<Result<std::unique_ptr<platform::ScreenCopier>>(
        std::int32_t left, std::int32_t top, std::int32_t width, std::int32_t height)>;

    static Result<std::unique_ptr<GdiCapturer>> create(const platform::MonitorInfo& monitor,
                                                       const CaptureSettings& settings,
                                                       const OpenCopier& open = platform::open_screen_copier,
                                                       CaptureClock clock = {});

    // Sent untranslated; the viewer translates what it shows.
    std::string encoder_name() const override {
        return dil::cevrilecek_ayrinti("Kodlayıcı: {}", "OpenH264 (yazılım, GetImage yakalama)");
    }

    // 1 / clamp(max_fps, 5, 60) seconds.
    static Clock::duration capture_interval(std::uint32_t max_fps);
    // FNV-1a over every seventh little-endian 64-bit word of the picture.
    static std::uint64_t change_hash(std::span<const std::uint8_t> bits);

private:
    GdiCapturer(VideoEncoder encoder, const CaptureSettings& settings, CaptureClock clock,
                std::unique_ptr<platform::ScreenCopier> copier, std::int32_t width, std::int32_t height);

    Result<Grab> grab(std::chrono::nanoseconds timeout) override;
    Result<std::optional<EncodedFrame>> encode_step() override;

    std::unique_ptr<platform::ScreenCopier> copier_;
    std::int32_t width_;
    std::int32_t height_;
    std::vector<std::uint8_t> bits_;
    Clock::duration interval_;
    Clock::time_point last_capture_;
    std::uint64_t hash_ = 0;
};

}  // namespace norvale::capture
