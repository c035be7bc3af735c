#include "core/rendezvous/pump.hpp"

#include <sodium.h>

#include <optional>
#include <utility>
#include <variant>

#include "proto/frame.hpp"
#include "rt/task.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {
namespace {

// Frames read ahead of the pump; the reader waits beyond that.
constexpr std::size_t read_ahead = 8;

using FrameSender = rt::mpsc::Sender<proto::ServerMsg>;
using FrameReceiver = rt::mpsc::Receiver<proto::ServerMsg>;

// Reads frames into `frames` until a read fails, and ends with that failure;
// the channel then closes behind the frames read before it.
quic::Task<Result<void>> read_frames(quic::RecvStream recv, FrameSender frames) {
    for (;;) {
        auto reading = proto::read_server_msg(recv);
        auto message = co_await std::move(reading);
        if (!message) co_return fail(std::move(message.error()));
        auto passing = frames.async_send(std::move(*message));
        if (!co_await std::move(passing)) co_return Result<void>{};
    }
}

// What woke the pump: a frame (none once the reader has ended) or an address
// list (none once every sender is gone).
using PumpEvent = std::variant<std::optional<proto::ServerMsg>, std::optional<std::vector<proto::SocketAddress>>>;

quic::Task<PumpEvent> next_event(FrameReceiver& frames, AddressListReceiver& lists) {
    auto frame = frames.recv();
    auto list = lists.recv();
    if (::randombytes_uniform(2) == 0) {
        auto event = co_await rt::first_of(std::move(frame), std::move(list));
        co_return event;
    }
    auto event = co_await rt::first_of(std::move(list), std::move(frame));
    if (event.index() == 0) co_return PumpEvent(std::in_place_index<1>, std::move(std::get<0>(event)));
    co_return PumpEvent(std::in_place_index<0>, std::move(std::get<1>(event)));
}

}  // namespace

quic::Task<Result<void>> rendezvous_pump(quic::RecvStream recv, quic::SendStream send, AddressListReceiver lists,
                                         rt::oneshot::Sender<proto::ServerMsg> peer, std::uint64_t session) {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto [frames_in, frames] = rt::mpsc::bounded<proto::ServerMsg>(read_ahead);
    // The group stops the reader also when the pump itself is aborted.
    rt::TaskGroup reading(executor);
    auto reader = reading.spawn(read_frames(std::move(recv), std::move(frames_in)));
    std::optional<rt::oneshot::Sender<proto::ServerMsg>> waiting(std::move(peer));
    Result<void> outcome;
    for (bool pumping = true; pumping;) {
        auto waking = next_event(frames, lists);
        PumpEvent event = co_await std::move(waking);
        if (auto* list = std::get_if<1>(&event)) {
            if (!*list) break;
            auto writing = proto::write_client_msg(send, proto::client_msg::Candidates{session, std::move(**list)});
            outcome = co_await std::move(writing);
            pumping = outcome.has_value();
            continue;
        }
        auto& frame = std::get<0>(event);
        if (!frame) {
            // The reader ended; its failure is the pump's.
            auto joining = reader.join();
            outcome = co_await std::move(joining);
            break;
        }
        if (auto* candidates = std::get_if<proto::server_msg::PeerCandidates>(&*frame); candidates && waiting) {
            (void)waiting->send(std::move(*frame));
            waiting.reset();
        } else if (auto* failed = std::get_if<proto::server_msg::ConnectFailed>(&*frame)) {
            outcome = fail(std::move(failed->text));
            pumping = false;
        }
    }
    auto stopping = reading.close();
    co_await std::move(stopping);
    co_return outcome;
}

}  // namespace norvale::rendezvous
