// The one writer of a session's control stream, on either end: it takes the
// messages every part of the session queues for the peer and writes them in
// queue order, so that frames of different producers never interleave.
#pragma once

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"
#include "rt/oneshot.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"

namespace norvale::net {

// How the end of a session left its control stream.
enum class DrainEnd {
    delivered,  // every message queued before the end was written, and the peer has them and the stream's end
    cut_short,  // the limit passed, or a write failed or the connection went first
};

// Writes each message and waits until it is written before taking the next.
// Once the queue is empty and either every sender is gone or `end` has come
// (sent, or its sender dropped), it finishes the stream so that the peer
// sees an orderly end, and waits until the peer has received everything, so
// that closing the connection afterwards loses nothing. Feature tasks that
// live as long as the connection need not let go of their senders first:
// what they send after the end is dropped with the receiver. A failed write
// ends it at once (without a log line; later messages are lost). True when
// the peer has it all. `Message` is a message family with a
// `proto::frame_message` overload.
template <class Message>
rt::awaitable<bool> control_message_writer(rt::mpsc::Receiver<Message> messages, quic::SendStream control,
                                           rt::oneshot::Receiver<std::monostate> end) {
    bool ending = false;
    for (;;) {
        auto taken = messages.try_recv();
        if (!taken) {
            if (ending || taken.error() == rt::RecvError::closed) break;
            auto receiving = messages.recv();
            auto ended = end.recv();
            auto first = co_await rt::first_of(std::move(receiving), std::move(ended));
            if (first.index() == 1) {
                ending = true;
                continue;
            }
            std::optional<Message>& received = std::get<0>(first);
            if (!received) break;
            taken = std::move(*received);
        }
        const Result<void> written = co_await proto::write_frame(control, proto::frame_message(*taken));
        if (!written) co_return false;
    }
    if (const Result<void> finished = co_await control.finish(); !finished) co_return false;
    const Result<void> received = co_await control.wait_received();
    co_return received.has_value();
}

// A session's control-stream writer as the session holds it: the queue its
// parts send into, and the end that lets the writer empty that queue.
template <class Message>
class ControlWriter {
public:
    // Starts the writer on `executor`.
    ControlWriter(const rt::Executor& executor, quic::SendStream control)
        : ControlWriter(executor, std::move(control), rt::mpsc::unbounded<Message>(),
                        rt::oneshot::channel<std::monostate>()) {}

    // A sender for one more part of the session.
    rt::mpsc::UnboundedSender<Message> messages() const { return messages_; }

    // The session's end: the writer writes what is queued, finishes the
    // stream and waits for the peer to have it all, for at most `limit`;
    // past it the writer goes on detached until it is done or the
    // connection closes. Once only.
    rt::awaitable<DrainEnd> drain(std::chrono::steady_clock::duration limit) {
        end_.send({});
        auto joining = writer_.join();
        const Result<bool> delivered = co_await rt::timeout(limit, std::move(joining));
        co_return delivered&&* delivered ? DrainEnd::delivered : DrainEnd::cut_short;
    }

private:
    ControlWriter(const rt::Executor& executor, quic::SendStream control,
                  std::pair<rt::mpsc::UnboundedSender<Message>, rt::mpsc::Receiver<Message>> queue,
                  std::pair<rt::oneshot::Sender<std::monostate>, rt::oneshot::Receiver<std::monostate>> end)
        : messages_(std::move(queue.first)),
          end_(std::move(end.first)),
          writer_(rt::spawn(
              executor, control_message_writer(std::move(queue.second), std::move(control), std::move(end.second)))) {}

    rt::mpsc::UnboundedSender<Message> messages_;
    rt::oneshot::Sender<std::monostate> end_;
    rt::JoinHandle<bool> writer_;
};

}  // namespace norvale::net
