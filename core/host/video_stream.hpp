// Starting, replacing and stopping a session's one video stream at the
// viewer's request: the capture thread, its sender task and their shared
// flow-control record.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "base/error.hpp"
#include "core/host/capture_thread.hpp"
#include "core/host/host_event.hpp"
#include "core/host/input_thread.hpp"
#include "core/host/video_flow.hpp"
#include "core/platform/display.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"
#include "rt/task.hpp"

namespace norvale::host {

// The send priority of video streams: below the control stream's, so input
// echoes and notices never wait behind pictures.
inline constexpr int video_stream_priority = 10;

// The session's running video, if any. Stopping it marks its stream stopped
// (the capture thread ends) and aborts its sender (its rate timer ends with
// it); a slot stops its video when it is replaced or destroyed, so it must
// not outlive the runtime its sender runs on.
class VideoSlot {
public:
    VideoSlot() = default;
    VideoSlot(const VideoSlot&) = delete;
    VideoSlot& operator=(const VideoSlot&) = delete;
    ~VideoSlot() { stop(); }

    void stop();
    void run(std::shared_ptr<VideoFlowState> flow, rt::JoinHandle<Result<void>> sender);
    // The running stream's record, for the viewer's acknowledgements and
    // key-frame requests; null when no video runs.
    std::shared_ptr<VideoFlowState> flow() const { return running_ ? running_->flow : nullptr; }

private:
    struct Running {
        std::shared_ptr<VideoFlowState> flow;
        rt::JoinHandle<Result<void>> sender;
    };
    std::optional<Running> running_;
};

// What a video start uses of its session.
struct VideoSession {
    quic::Connection connection;
    std::vector<platform::MonitorInfo> monitors;  // as announced in `Accepted`
    std::shared_ptr<CurrentDisplay> current_display;
    HostMsgSender messages;
    HostEventSender events;
    InputSender input;
    CaptureSource capture_source;
};

// For `StartVideo` and `UpdateVideo` alike: stops the running stream, lets
// go of held input, shows the asked-for display (else the first), starts its
// capture thread and waits for its report, tells the viewer the picture size
// and the encoder, opens the video stream and starts its sender in `slot`.
// A failure reaches the viewer as "Ekran paylaşılamıyor: {}" and leaves the
// slot empty. `slot` must outlive the call; the caller reads nothing else of
// the connection meanwhile.
rt::awaitable<void> start_video(proto::VideoSettings settings, VideoSession session, VideoSlot& slot);

}  // namespace norvale::host
