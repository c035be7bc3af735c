// The seam through which a running session's clipboard, file and audio
// features plug in. The base SessionFeatures is a host without any of them and
// answers the viewer as such a host does; the modules that provide a feature
// override its part.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/host/host_event.hpp"
#include "core/host/host_shared.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::host {

// What a session's features are started with once it is registered.
struct SessionContext {
    std::uint64_t session_id = 0;
    quic::Connection connection;
    std::shared_ptr<HostShared> shared;
    std::shared_ptr<SharedPerms> perms;
    std::shared_ptr<gunluk::SessionFileLog> file_log;
    HostMsgSender messages;
    std::uint32_t protocol = 0;  // agreed with the viewer in the handshake
};

// The host's sound devices as a session sees them when it starts.
struct AudioDevices {
    bool system_sound_possible = false;
    // Why the system sound cannot be shared, when the devices say so.
    std::optional<std::string> output_missing_text;
};

// The features of one running session. Every call comes from the session's
// own tasks (the stream hand-overs from its stream acceptor) and must not
// wait for slow work (it starts tasks of its own).
class SessionFeatures {
public:
    explicit SessionFeatures(SessionContext context) : context_(std::move(context)) {}
    virtual ~SessionFeatures() = default;
    SessionFeatures(const SessionFeatures&) = delete;
    SessionFeatures& operator=(const SessionFeatures&) = delete;

    // Requests of the viewer that passed the permission check; the usage
    // marks are already set. Without clipboard sharing the text is dropped.
    virtual void clipboard_text(std::string text);
    // Without copied files the viewer is told "Uzak panoda dosya yok".
    virtual void clipboard_files_request();
    // `ListDir`, `FileOp` and `Download`; a host without file access
    // leaves them unanswered.
    virtual void file_request(proto::ViewerMsg request);
    // Viewer-opened streams after their kind byte: a file list (kind 2) and
    // an upload into a browsed folder (kind 4). Dropped by default.
    virtual void file_list_stream(quic::RecvStream stream);
    virtual void upload_stream(quic::RecvStream stream);

    // Taken once, when the session starts, on the blocking pool: the answer
    // may wait for the sound server. None by default.
    virtual AudioDevices audio_devices();
    // Plays the viewer's microphone on this computer, or stops and releases
    // its playback.
    virtual void set_playback(bool on);
    // Turns sending this computer's sound on or off on its own task, then
    // reports the session's audio to the window (`AudioState`).
    virtual void report_audio(bool system_sound);
    // The window changed the permissions (already stored and told): stop
    // the audio they no longer allow.
    virtual void permissions_changed(const proto::SessionPerms& perms);
    // The window's microphone switch; the error of a failed start.
    virtual rt::awaitable<Result<void>> switch_microphone(bool on);
    // What is being sent to the viewer now.
    virtual host_event::AudioState audio_state();

protected:
    const SessionContext& context() const { return context_; }

private:
    const SessionContext context_;
};

// Made by the program and given to the host in HostParts.
class SessionServices {
public:
    virtual ~SessionServices() = default;
    // Starts the features of a registered session (watchers, stream
    // acceptors, audio tasks); they end with its connection.
    virtual std::shared_ptr<SessionFeatures> start(SessionContext context) const = 0;
};

// The features of `context`'s session: from `services`, or the base's when
// the host has none.
std::shared_ptr<SessionFeatures> start_session_features(const std::shared_ptr<const SessionServices>& services,
                                                        SessionContext context);

}  // namespace norvale::host
