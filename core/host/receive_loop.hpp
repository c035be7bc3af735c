// The admitted session's reader of the control stream: every message of the
// viewer is checked against the session's permissions and carried out, by
// the loop itself or by the session's threads, tasks and features.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/error.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/host/capture_thread.hpp"
#include "core/host/host_event.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/input_thread.hpp"
#include "core/host/resize_thread.hpp"
#include "core/host/session_services.hpp"
#include "core/host/video_stream.hpp"
#include "core/platform/display.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::host {

// What the loop serves the viewer with; the session's set-up made all of it
// and keeps its own handles for the teardown.
struct LoopSession {
    quic::Connection connection;
    std::shared_ptr<HostShared> shared;
    std::shared_ptr<SharedPerms> perms;
    std::shared_ptr<gunluk::SessionFileLog> file_log;
    HostMsgSender messages;
    InputSender input;
    ResizeSender resize;
    bool allow_resize = false;                    // the setting when the session started
    std::vector<platform::MonitorInfo> displays;  // as announced in `Accepted`
    std::shared_ptr<CurrentDisplay> current_display;
    CaptureSource capture_source;
    std::shared_ptr<SessionFeatures> features;
    AudioDevices audio_devices;
};

// Reads and carries out the viewer's messages one at a time, in order, until
// the viewer says `Goodbye` or the connection closes (that end; a read that
// fails because the connection went counts as its close), or a frame cannot
// be read or decoded (that error). When a message and the close are both
// ready, either may be taken first. Each refused feature is announced once
// per session. Only a video start and a restart keep the loop waiting; the
// running video is left in `video` for the caller to stop.
rt::awaitable<Result<SessionEnd>> host_receive_loop(quic::RecvStream& control, LoopSession session, VideoSlot& video);

}  // namespace norvale::host
