// The preferred capturer: a desktop duplication that wakes on changes, with
// the pointer kept apart and drawn into a copy of the picture when encoding.
// Only the rows that changed since the last encoded picture, the pointer's
// old and new rows among them, are converted again.
#pragma once

#include <memory>

#include "core/capture/paced_capturer.hpp"
#include "core/dil/cevrilecek.hpp"
#include "core/platform/screen_capture.hpp"

namespace norvale::capture {

class DxgiCapturer final : public PacedCapturer {
public:
    static Result<std::unique_ptr<DxgiCapturer>> create(const platform::MonitorInfo& monitor,
                                                        const CaptureSettings& settings,
                                                        std::unique_ptr<platform::DuplicationDevice> device);

    // Sent untranslated; the viewer translates what it shows.
    std::string encoder_name() const override {
        return dil::cevrilecek_ayrinti("Kodlayıcı: {}", "OpenH264 (yazılım, MIT-SHM yakalama)");
    }

private:
    DxgiCapturer(VideoEncoder encoder, const CaptureSettings& settings, const platform::MonitorInfo& monitor,
                 std::unique_ptr<platform::DuplicationDevice> device);

    Result<Grab> grab(std::chrono::nanoseconds timeout) override;
    Result<std::optional<EncodedFrame>> encode_step() override;
    Result<void> duplicate_output();

    platform::MonitorInfo monitor_;
    std::unique_ptr<platform::DuplicationDevice> device_;
    std::unique_ptr<platform::DesktopDuplication> duplication_;
    // The held picture and its own size: a new duplication may report another
    // size before its first image arrives.
    std::vector<std::uint8_t> picture_;
    std::uint32_t picture_width_ = 0;
    std::uint32_t picture_height_ = 0;
    platform::PointerShape shape_;
    platform::PointerPosition pointer_;
    // One flag per picture row: changed since the picture was last converted.
    std::vector<std::uint8_t> stale_rows_;
    // The rows the pointer covered in the last converted picture.
    std::optional<platform::RowSpan> pointer_rows_;
};

}  // namespace norvale::capture
