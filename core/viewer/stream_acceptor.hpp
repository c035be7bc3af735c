// The acceptor of the host's unidirectional streams: video to the video
// path, every other kind to the session feature that owns it.
#pragma once

#include <memory>

#include "core/viewer/features.hpp"
#include "core/viewer/video.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"

namespace norvale::viewer {

// Accepts the host's unidirectional streams until the connection closes:
// starts a reader for each video stream, and hands the host's clipboard
// files (kind 2) and a requested download (kind 5) to `features`, positioned
// after their kind byte; streams of other kinds, or that end before their
// kind byte, are dropped. Runs on the session's executor, with each video
// reader on a task of its own; cancelling it drops the stream whose kind
// byte it is reading. It holds what it is given, so nothing else must
// outlive it.
rt::awaitable<void> viewer_stream_acceptor(quic::Connection connection, FrameSender frames,
                                           std::shared_ptr<VideoCounters> counters,
                                           std::shared_ptr<SessionFeatures> features);

}  // namespace norvale::viewer
