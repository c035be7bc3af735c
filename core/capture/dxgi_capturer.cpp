#include "core/capture/dxgi_capturer.hpp"

#include <algorithm>
#include <thread>

#include "core/capture/pointer_drawing.hpp"

namespace norvale::capture {

using platform::DuplicatedFrame;

namespace {

void mark_rows(std::vector<std::uint8_t>& flags, platform::RowSpan rows) {
    const std::size_t end = std::min<std::size_t>(rows.end, flags.size());
    for (std::size_t row = rows.begin; row < end; ++row) flags[row] = 1;
}

}  // namespace

Result<std::unique_ptr<DxgiCapturer>> DxgiCapturer::create(const platform::MonitorInfo& monitor,
                                                           const CaptureSettings& settings,
                                                           std::unique_ptr<platform::DuplicationDevice> device) {
    auto encoder = VideoEncoder::create(settings.width, settings.height, settings.max_fps, settings.bitrate);
    if (!encoder) return fail(encoder.error());
    std::unique_ptr<DxgiCapturer> capturer(new DxgiCapturer(std::move(*encoder), settings, monitor, std::move(device)));
    if (auto duplicated = capturer->duplicate_output(); !duplicated) return fail(duplicated.error());
    return capturer;
}

DxgiCapturer::DxgiCapturer(VideoEncoder encoder, const CaptureSettings& settings, const platform::MonitorInfo& monitor,
                           std::unique_ptr<platform::DuplicationDevice> device)
    : PacedCapturer(std::move(encoder), settings), monitor_(monitor), device_(std::move(device)) {}

Result<void> DxgiCapturer::duplicate_output() {
    duplication_.reset();
    auto duplication = device_->duplicate_output(monitor_);
    if (!duplication) return fail(duplication.error());
    duplication_ = std::move(*duplication);
    pacing_.resend = true;
    return {};
}

Result<PacedCapturer::Grab> DxgiCapturer::grab(std::chrono::nanoseconds timeout) {
    if (!duplication_) {
        if (auto duplicated = duplicate_output(); !duplicated) return fail(duplicated.error());
    }
    const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(timeout);
    auto frame = duplication_->acquire_next_frame(wait, picture_);
    if (!frame) return fail(frame.error().wrap("AcquireNextFrame"));
    switch (frame->status) {
        case DuplicatedFrame::Status::access_lost:
            duplication_.reset();
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // A failed attempt leaves no duplication; the next call reports it.
            (void)duplicate_output();
            return Grab::unchanged;
        case DuplicatedFrame::Status::timeout: return Grab::unchanged;
        case DuplicatedFrame::Status::frame: break;
    }
    bool changed = false;
    if (frame->new_image) {
        const std::pair held{picture_width_, picture_height_};
        std::tie(picture_width_, picture_height_) = duplication_->size();
        if (picture_.size() != std::size_t{picture_width_} * picture_height_ * 4) {
            return fail("AcquireNextFrame: picture of the wrong size");
        }
        if (held != std::pair{picture_width_, picture_height_}) stale_rows_.assign(picture_height_, 1);
        for (const platform::RowSpan rows : frame->changed_rows) mark_rows(stale_rows_, rows);
        pacing_.has_picture = true;
        changed = true;
    }
    if (frame->pointer) {
        if (*frame->pointer != pointer_) changed = true;
        pointer_ = *frame->pointer;
    }
    if (frame->shape) {
        shape_ = std::move(*frame->shape);
        changed = true;
    }
    return changed ? Grab::changed : Grab::unchanged;
}

Result<std::optional<EncodedFrame>> DxgiCapturer::encode_step() {
    if (!pacing_.has_picture) return std::optional<EncodedFrame>{};
    const auto started = Clock::now();
    std::optional<CoveredArea> covered;
    if (pacing_.draw_cursor) covered = draw_pointer(picture_, picture_width_, picture_height_, shape_, pointer_);
    // The converted picture holds the pointer where it was drawn last time.
    std::optional<platform::RowSpan> pointer_rows;
    if (covered) pointer_rows = platform::RowSpan{covered->y, covered->y + covered->height};
    if (pointer_rows_) mark_rows(stale_rows_, *pointer_rows_);
    if (pointer_rows) mark_rows(stale_rows_, *pointer_rows);
    convert_changed(picture_, picture_width_, picture_height_, stale_rows_);
    std::fill(stale_rows_.begin(), stale_rows_.end(), std::uint8_t{0});
    pointer_rows_ = pointer_rows;
    if (covered) restore_covered(picture_, picture_width_, *covered);
    return encode(started);
}

}  // namespace norvale::capture
