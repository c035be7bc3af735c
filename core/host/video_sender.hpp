// The network side of one video stream: the sender numbers the capture
// thread's pictures and writes them on the stream, and its rate timer adapts
// the frames allowed in flight and the encoder's bitrate to the connection.
#pragma once

#include <memory>

#include "base/error.hpp"
#include "core/capture/screen_capturer.hpp"
#include "core/host/rate_control.hpp"
#include "core/host/video_flow.hpp"
#include "quic/connection.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::host {

using FrameReceiver = rt::mpsc::Receiver<capture::EncodedFrame>;

// Every 400 ms sets `in_flight_limit` and `bitrate` from the connection's
// round-trip time and the congestion seen since the last tick. Runs until
// it is aborted.
rt::awaitable<void> host_video_rate_timer(quic::Connection connection, std::shared_ptr<VideoFlowState> flow,
                                          RateTimerConfig rates);

// Writes each picture of `frames` on `stream` (after its kind byte) as one
// video frame numbered from 1, storing the number in `sent_seq` first. Ends
// with success once the capture thread is gone and every picture is written,
// or with the write's error; a frame the stream took only part of resets the
// stream (proto's frame writer), so the viewer never reads a torn frame as a
// whole one. The rate timer runs exactly as
// long as this task; on any end the stream is marked stopped, so that the
// capture thread ends even when the screen stays still.
rt::awaitable<Result<void>> host_video_sender(quic::SendStream stream, std::shared_ptr<VideoFlowState> flow,
                                              quic::Connection connection, FrameReceiver frames, RateTimerConfig rates);

}  // namespace norvale::host
