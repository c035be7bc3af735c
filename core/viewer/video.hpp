// The viewer's video path: the task that reads one of the host's video
// streams and the thread "norvale-decode" that decodes, publishes and
// acknowledges every frame.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "core/viewer/viewer_shared.hpp"
#include "proto/session.hpp"
#include "proto/streams.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer {

// One frame as read from a video stream.
struct ReceivedFrame {
    proto::VideoHeader header;
    proto::Bytes data;  // one H.264 access unit
};

// Every video stream's reader sends into one channel; the decode thread
// alone receives. Unbounded, so reading the network never waits for the
// decoder.
using FrameSender = rt::mpsc::UnboundedSender<ReceivedFrame>;
using FrameReceiver = rt::mpsc::Receiver<ReceivedFrame>;
using ViewerMsgSender = rt::mpsc::UnboundedSender<proto::ViewerMsg>;

// What the video path counts for the session's statistics.
struct VideoCounters {
    std::atomic<std::uint64_t> video_bytes{0};     // picture bytes read, headers not counted
    std::atomic<std::uint64_t> frames_decoded{0};  // pictures the decoder produced
    std::atomic<std::uint64_t> last_decode_us{0};  // decoding and conversion of the last one
};

// Reads one video stream, positioned after its kind byte, and sends its
// frames on. Ends without error once the decode thread is gone; otherwise
// ends with what ended the stream (a header length above 4096 is "geçersiz
// video başlığı", a picture length above 64 MiB "video karesi çok büyük", a
// malformed header its decoding error, the stream's own end or failure). The
// session ignores the reason: the next stream gets a new reader.
rt::awaitable<Result<void>> viewer_video_stream(quic::RecvStream stream, FrameSender frames,
                                                std::shared_ptr<VideoCounters> counters);

// The body of the decode thread; returns once every frame sender is gone and
// the channel is drained. Every frame is acknowledged with `FrameAck`, once
// and in arrival order; every frame is decoded, but only the newest of a
// backlog is converted and published. A decode error asks for a key frame
// with `KeyframeRequest`, and the frames until the next key frame are
// acknowledged without being decoded.
void decode_thread(FrameReceiver frames, ViewerMsgSender messages, std::shared_ptr<VideoCounters> counters,
                   std::shared_ptr<ViewerShared> shared, Repaint repaint);

// Runs `decode_thread` on a detached thread named "norvale-decode".
void start_decode_thread(FrameReceiver frames, ViewerMsgSender messages, std::shared_ptr<VideoCounters> counters,
                         std::shared_ptr<ViewerShared> shared, Repaint repaint);

}  // namespace norvale::viewer
