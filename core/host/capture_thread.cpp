#include "core/host/capture_thread.hpp"

#include <chrono>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/dil/dil.hpp"
#include "core/host/capture_flow.hpp"
#include "core/host/session_setup.hpp"

namespace norvale::host {
namespace {

using Clock = std::chrono::steady_clock;
using CapturerResult = Result<std::unique_ptr<capture::ScreenCapturer>>;

constexpr std::string_view log_target = "norvale_core::host";
constexpr auto display_check_period = std::chrono::seconds(1);
constexpr auto pause_after_failure = std::chrono::milliseconds(500);

CapturerResult fitted_capturer(std::uint32_t max_width, const platform::MonitorInfo& monitor,
                               capture::CaptureSettings& settings, std::uint32_t bitrate, const CaptureSource& source) {
    fit_capture_settings(settings, max_width, monitor, bitrate);
    return source.start(monitor, settings);
}

bool moved_or_resized(const platform::MonitorInfo& a, const platform::MonitorInfo& b) {
    return a.left != b.left || a.top != b.top || a.width != b.width || a.height != b.height ||
           a.width_px != b.width_px || a.height_px != b.height_px;
}

// One capture thread's state between passes.
class CaptureLoop {
public:
    explicit CaptureLoop(CaptureJob job) : job_(std::move(job)), mine_(job_.flow->bitrate.load()) {
        settings_.max_fps = clamp_frame_rate(job_.settings.max_fps);
        settings_.draw_cursor = job_.settings.show_cursor;
    }

    // Opens the first capturer and reports how that went; false ends the thread.
    bool start() {
        CapturerResult opened =
            fitted_capturer(job_.settings.max_width, job_.monitor, settings_, mine_.last_bitrate, job_.source);
        if (!opened) {
            job_.start_report.send(std::unexpected(std::move(opened.error())));
            return false;
        }
        capturer_ = std::move(*opened);
        const auto [width, height] = capturer_->frame_size();
        job_.start_report.send(CaptureStarted{width, height, capturer_->encoder_name()});
        last_display_check_ = Clock::now();
        return !job_.flow->stop.load();
    }

    void run() {
        for (;;) {
            if (job_.flow->stop.load()) {
                return;
            }
            if (display_check_due() && !follow_display_change()) {
                return;
            }
            if (apply_flow_signals(*job_.flow, mine_, *capturer_) == PassVerdict::stop) {
                return;
            }
            Result<std::optional<capture::EncodedFrame>> frame = capturer_->next_frame(next_frame_timeout(mine_));
            if (!frame) {
                if (!recover_from(frame.error())) {
                    return;
                }
            } else if (*frame && !job_.frames.send(std::move(**frame))) {
                return;
            }
        }
    }

private:
    bool display_check_due() {
        const Clock::time_point now = Clock::now();
        if (now - last_display_check_ < display_check_period) {
            return false;
        }
        last_display_check_ = now;
        return true;
    }

    // Takes a moved or resized display as the one to capture.
    bool adopt_display_change() {
        std::optional<platform::MonitorInfo> now = job_.source.refresh(job_.monitor);
        if (!now || !moved_or_resized(*now, job_.monitor)) {
            return false;
        }
        job_.current_display->set(*now);
        job_.monitor = std::move(*now);
        return true;
    }

    // False when the rebuild after a display change failed.
    bool follow_display_change() {
        if (!adopt_display_change()) {
            return true;
        }
        log::info(log_target, "ekran çözünürlüğü değişti; yakalama yeniden kuruluyor",
                  {{"w", job_.monitor.width_px}, {"h", job_.monitor.height_px}});
        capturer_.reset();
        return rebuild() && !job_.flow->stop.load();
    }

    // False when the rebuild after a failed capture failed.
    bool recover_from(const Error& failure) {
        const std::string text = failure.full_text();
        log::warn(log_target,
                  dil::yer_tutuculari_doldur("yakalama hatası: {}; yeniden başlatılıyor", {std::string_view(text)}));
        capturer_.reset();
        std::this_thread::sleep_for(pause_after_failure);
        adopt_display_change();
        last_display_check_ = Clock::now();
        return rebuild();
    }

    bool rebuild() {
        CapturerResult opened = open_session_capture(job_.settings.max_width, job_.messages, job_.monitor, settings_,
                                                     mine_.last_bitrate, job_.source);
        if (!opened) {
            const std::string text = opened.error().full_text();
            job_.events.send(
                host_event::Info{dil::bicimle(dil::cevir("Ekran yakalama başarısız: {}"), {std::string_view(text)})});
            return false;
        }
        capturer_ = std::move(*opened);
        mine_ = CaptureFlow(mine_.last_bitrate);
        return true;
    }

    CaptureJob job_;
    capture::CaptureSettings settings_;
    std::unique_ptr<capture::ScreenCapturer> capturer_;
    CaptureFlow mine_;
    Clock::time_point last_display_check_;
};

}  // namespace

CapturerResult open_session_capture(std::uint32_t max_width, const HostMsgSender& messages,
                                    const platform::MonitorInfo& monitor, capture::CaptureSettings& settings,
                                    std::uint32_t bitrate, const CaptureSource& source) {
    CapturerResult opened = fitted_capturer(max_width, monitor, settings, bitrate, source);
    if (!opened) {
        return opened;
    }
    (*opened)->request_keyframe();
    const auto [width, height] = (*opened)->frame_size();
    messages.send(proto::host_msg::StreamSize{
        .width = width, .height = height, .display = static_cast<std::uint32_t>(monitor.index)});
    return opened;
}

void capture_thread(CaptureJob job) {
    CaptureLoop loop(std::move(job));
    if (loop.start()) {
        loop.run();
    }
}

void spawn_capture_thread(CaptureJob job) {
    start_detached_thread("norvale-capture", "yakalama iş parçacığı",
                          [job = std::move(job)]() mutable { capture_thread(std::move(job)); });
}

}  // namespace norvale::host
