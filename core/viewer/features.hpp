// Where a viewer session's ID road, clipboard, file-transfer and audio
// features plug in. The base classes are a viewer without them: the session
// runs the same, and each call does what such a viewer does (nothing, or
// the answer named on the call). The modules that provide a feature
// override its part.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/targets.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/platform/clipboard.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/events.hpp"
#include "core/viewer/kuyruk_turleri.hpp"
#include "core/viewer/video.hpp"
#include "proto/session.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer {

// An open connection to the host and the text that names how it was made.
struct Route {
    quic::Connection connection;
    std::string label;
};

// One change of the local clipboard, as its watcher reports it.
namespace clipboard_change = platform::clipboard_change;
using platform::ClipboardChange;
using ClipboardChangeSender = rt::mpsc::UnboundedSender<ClipboardChange>;

// What a session's features are started with once the host has accepted
// the viewer.
struct SessionContext {
    quic::Connection connection;
    ViewerMsgSender messages;
    EventSink sink;
    std::shared_ptr<gunluk::SessionFileLog> file_log;
    // Set by a paste upload that failed; the session takes it down.
    std::shared_ptr<std::atomic<bool>> paste_failed;
    float audio_level = 1.0F;
};

// The features of one running session. The stream hand-overs come from the
// session's stream acceptor, every other call from the session's own task;
// none may wait for slow work (it starts tasks of its own). Everything they
// start ends with the connection or with this object.
class SessionFeatures {
public:
    explicit SessionFeatures(SessionContext context) : context_(std::move(context)) {}
    virtual ~SessionFeatures() = default;
    SessionFeatures(const SessionFeatures&) = delete;
    SessionFeatures& operator=(const SessionFeatures&) = delete;

    // Clipboard. Starts the watcher, which reports on `changes`; false when
    // no watcher runs (`changes` is then dropped, so the session sees the
    // channel closed).
    virtual bool start_clipboard_watcher(ClipboardChangeSender changes);
    // Puts the host's text on the local clipboard.
    virtual void set_clipboard_text(std::string text);
    // Sends local files to the host as transfer `transfer_id` (the host
    // names it in its `TransferResult`): an explicit send when `send` is
    // set, else the files of a paste, whose failure sets `paste_failed`.
    virtual void send_files(std::vector<ClipboardEntry> files, bool send, std::uint64_t transfer_id);

    // Host-opened streams after their kind byte: the host's clipboard files
    // (kind 2) and a requested download (kind 5). Dropped by default.
    virtual void clipboard_files_stream(quic::RecvStream stream);
    virtual void download_stream(quic::RecvStream stream);

    // The transfer queue. A command of the file-transfer window, already
    // allowed by the session; and the host's answers offered to the queue
    // first, true when one of its own requests took it.
    virtual void queue_command(kuyruk::KuyrukKomutu command);
    virtual bool offer_listing(const proto::host_msg::DirListing& listing);
    virtual bool offer_request_result(const proto::host_msg::RequestResult& result);

    // Audio. The playback volume (already clamped to 0 .. 1.5); the playback
    // switch (off stops the running playback); and a decision applied by the
    // session, whose outcome goes to the window as `AudioState`.
    virtual void set_volume(float level);
    virtual void set_playback(bool on);
    virtual void report_audio(bool system_sound, bool microphone);

protected:
    const SessionContext& context() const { return context_; }

private:
    const SessionContext context_;
};

// Made by the program and given to start_viewer.
class ViewerServices {
public:
    virtual ~ViewerServices() = default;

    // The steps of the ID road through the rendezvous server, from its
    // first status text to the connection and its label. The settings have
    // a server address (the session checked it).
    virtual quic::Task<Result<Route>> reach_by_id(config::Config settings, config::ConnectTarget target,
                                                  EventSink sink) const = 0;
    // Starts the features of an accepted session.
    virtual std::shared_ptr<SessionFeatures> start(SessionContext context) const = 0;
};

}  // namespace norvale::viewer
