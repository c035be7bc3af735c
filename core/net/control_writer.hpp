// The one writer of a session's control stream, on either end: it takes the
// messages every part of the session queues for the peer and writes them in
// queue order, so that frames of different producers never interleave.
#pragma once

#include <optional>
#include <utility>

#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::net {

// Writes each message and waits until it is written before taking the next.
// Ends when every sender is gone and the queue is drained, finishing the
// stream so that the peer sees an orderly end, or at the first failed write
// (dropped without a log line; later messages are lost). `Message` is a
// message family with a `proto::frame_message` overload.
template <class Message>
rt::awaitable<void> control_message_writer(rt::mpsc::Receiver<Message> messages, quic::SendStream control) {
    for (;;) {
        std::optional<Message> message = co_await messages.recv();
        if (!message) break;
        const Result<void> written = co_await proto::write_frame(control, proto::frame_message(*message));
        if (!written) co_return;
    }
    const Result<void> finished = co_await control.finish();
    (void)finished;  // the peer learns of a lost connection by itself
}

}  // namespace norvale::net
