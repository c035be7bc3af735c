// What the host side tells the program's window (or the console of a host
// without window), and the channels the session's tasks and threads share.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <variant>

#include "core/platform/display.hpp"
#include "proto/perms.hpp"
#include "proto/session.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

namespace host_event {
// The connection status line; `online` when the server has registered us.
struct Status {
    std::string text;
    bool online = false;
};
// A viewer waits for the local user's answer (answer_pending_request).
struct ApprovalRequest {
    std::string viewer_name;
    std::string fingerprint;  // empty when the viewer proved no device key
    std::string device_name;
    proto::SessionPerms perms;  // the proposed set
    std::uint64_t request_id = 0;
    bool known = false;
    bool hello_flag = false;
    proto::Platform platform = proto::Platform::Other;  // as the viewer's Hello named it
};
// The handshake stopped waiting for `request_id`; the prompt goes away.
struct ApprovalClosed {
    std::uint64_t request_id = 0;
};
struct SessionStarted {
    std::string viewer_name;
    std::string route;
    std::string fingerprint;
    std::string device_name;
    std::string support;        // label of an admitting support document, else empty
    proto::SessionPerms perms;  // granted
    std::uint64_t session_id = 0;
    bool hello_flag = false;
    proto::Platform platform = proto::Platform::Other;  // as the viewer's Hello named it
};
struct SessionEnded {
    std::string reason;
    std::uint64_t session_id = 0;
};
struct PermissionsChanged {
    proto::SessionPerms perms;  // with view on
    std::uint64_t session_id = 0;
};
struct AudioState {
    std::uint64_t session_id = 0;
    bool system_sound = false;  // this computer's sound is being sent
    bool microphone = false;    // this computer's microphone is being sent
};
struct TransferProgress {
    std::string name;
    std::string current;
    std::uint64_t id = 0;
    std::uint64_t done = 0;   // bytes
    std::uint64_t total = 0;  // bytes
    bool outgoing = false;    // the file leaves this computer
};
// A notice for the local user, already translated.
struct Info {
    std::string text;
};
}  // namespace host_event

// Variants in this order; texts are translated by their sender.
using HostEvent = std::variant<host_event::Status, host_event::ApprovalRequest, host_event::ApprovalClosed,
                               host_event::SessionStarted, host_event::SessionEnded, host_event::PermissionsChanged,
                               host_event::AudioState, host_event::TransferProgress, host_event::Info>;

// Sending never waits; an event for a window that is gone is dropped.
using HostEventSender = rt::mpsc::UnboundedSender<HostEvent>;

// Messages for the viewer, written in channel order by the session's one
// control-stream writer; a message sent after that writer stopped is lost.
using HostMsgSender = rt::mpsc::UnboundedSender<proto::HostMsg>;

// The display a session shows and maps pointer input to, shared by the
// receive loop and the session's threads. Every access is a short locked copy.
class CurrentDisplay {
public:
    explicit CurrentDisplay(platform::MonitorInfo initial) : display_(std::move(initial)) {}

    platform::MonitorInfo get() const {
        std::lock_guard lock(mutex_);
        return display_;
    }
    void set(platform::MonitorInfo display) {
        std::lock_guard lock(mutex_);
        display_ = std::move(display);
    }

private:
    mutable std::mutex mutex_;
    platform::MonitorInfo display_;
};

}  // namespace norvale::host
