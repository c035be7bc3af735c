// The capture thread of one video stream: keeps a capturer matched to the
// display being shown, hands it the stream's key-frame, bitrate and
// congestion signals, and passes every encoded picture to the video sender.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/capture/screen_capturer.hpp"
#include "core/host/host_event.hpp"
#include "core/host/video_flow.hpp"
#include "core/platform/display.hpp"
#include "proto/session.hpp"
#include "rt/mpsc.hpp"
#include "rt/oneshot.hpp"

namespace norvale::host {

// Where the capture thread gets its capturers and learns of display changes;
// the real screen unless a test gives its own.
struct CaptureSource {
    std::function<Result<std::unique_ptr<capture::ScreenCapturer>>(const platform::MonitorInfo&,
                                                                   const capture::CaptureSettings&)>
        start = capture::start_capture;
    std::function<std::optional<platform::MonitorInfo>(const platform::MonitorInfo&)> refresh =
        platform::refresh_monitor;
};

// What the thread reports once its first capturer is open.
struct CaptureStarted {
    std::uint32_t width = 0;  // the capturer's frame size
    std::uint32_t height = 0;
    std::string encoder_name;
};
using CaptureStartReport = Result<CaptureStarted>;

using FrameSender = rt::mpsc::Sender<capture::EncodedFrame>;

// The start values of one capture thread, moved into it whole.
struct CaptureJob {
    platform::MonitorInfo monitor;
    std::shared_ptr<CurrentDisplay> current_display;
    HostMsgSender messages;
    proto::VideoSettings settings;
    std::shared_ptr<VideoFlowState> flow;
    FrameSender frames;
    HostEventSender events;
    rt::oneshot::Sender<CaptureStartReport> start_report;
    CaptureSource source;
};

// A capturer for `monitor`, rebuilt after a change: `settings` gets the
// picture size for `max_width` and `bitrate` (its frame-rate limit and
// pointer flag stay), the capturer is asked for a key frame, and the viewer
// is told the new picture size by `StreamSize`. The start's error is returned
// unchanged, with nothing sent.
Result<std::unique_ptr<capture::ScreenCapturer>> open_session_capture(
    std::uint32_t max_width, const HostMsgSender& messages, const platform::MonitorInfo& monitor,
    capture::CaptureSettings& settings, std::uint32_t bitrate, const CaptureSource& source = {});

// Body of the capture thread. Reports on `start_report` once (the first
// capturer's size and encoder, or why it failed to open, which ends the
// thread). Then it applies the flow signals before each picture, sends each
// picture with a blocking send, and rebuilds its capturer after a display
// change or a capture failure; a failed rebuild is told to the host's window
// as `Info`. Ends when the stream is stopped or the video sender is gone.
void capture_thread(CaptureJob job);

// Starts `capture_thread` on the detached thread "norvale-capture".
void spawn_capture_thread(CaptureJob job);

}  // namespace norvale::host
