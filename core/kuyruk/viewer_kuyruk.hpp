// The transfer queue as a viewer session's features use it: one object per
// session that starts the queue and its event relay, takes the window's
// commands, claims the host's replies and download streams for the queue's
// waiting requests, and ends the queue when it goes.
#pragma once

#include <memory>

#include "core/gunluk/session_file_log.hpp"
#include "core/kuyruk/kuyruk.hpp"
#include "core/viewer/event_sink.hpp"
#include "core/viewer/features.hpp"
#include "proto/session.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::kuyruk {

class ViewerSessionQueue {
public:
    ViewerSessionQueue(rt::Executor executor, const viewer::SessionContext& context, KuyrukSureleri sureler = {});

    // The seam's calls of the same names (SessionFeatures).
    void queue_command(KuyrukKomutu command) const { kuyruk_.komut(std::move(command)); }
    // True when a request of the queue waited for this reply.
    bool offer_listing(const proto::host_msg::DirListing& listing) const;
    bool offer_request_result(const proto::host_msg::RequestResult& result) const;
    // A download stream after its kind byte, for the download that asked for it.
    void download_stream(quic::RecvStream stream) const;

private:
    rt::Executor executor_;
    Kuyruk kuyruk_;
};

// Reads a download stream's header and hands the stream to the download
// waiting under its id; a bad header or an id nobody waits for drops it
// (logged at debug level).
rt::awaitable<void> viewer_download_stream(quic::RecvStream stream, std::shared_ptr<Bekleyenler> pending_downloads);

// Relays the queue's events until its senders are gone: snapshots and
// notices to the window (each followed by a repaint), finished files to the
// session's file log. A notice is a `RequestRefused` whose kind is 1 for a
// success and 0 otherwise, as for the host's answers.
rt::awaitable<void> viewer_file_log_task(OlayReceiver events, std::shared_ptr<gunluk::SessionFileLog> file_log,
                                         viewer::EventSink sink);

}  // namespace norvale::kuyruk
