// The viewer's pump on a real rendezvous stream: frames that arrive in
// pieces while address lists keep winning the wait, and how the pump ends.
#include "core/rendezvous/pump.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <span>

#include "core/rendezvous/tests/support.hpp"
#include "proto/codec.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"

namespace norvale::rendezvous::testing {
namespace {

using norvale::testing::checked;
using namespace std::chrono_literals;

constexpr std::uint64_t session = 77;
const std::vector<proto::SocketAddress> some_list = {proto::SocketAddrV4{{192, 0, 2, 1}, 5000}};

proto::server_msg::PeerCandidates candidates_of(std::uint64_t s) {
    return {s, proto::SocketAddrV4{{203, 0, 113, 7}, 40000}, {proto::SocketAddrV4{{10, 0, 0, 2}, 4000}}};
}

// Writes every frame in two pieces, the cut just after its length prefix,
// with a pause between them: a reader inside the pump's wait would have
// taken the length when an address list wins, and lose it.
rt::awaitable<Result<void>> write_in_pieces(ServerPeer& peer, std::vector<proto::ServerMsg> messages) {
    for (const auto& message : messages) {
        const auto frame = checked(proto::frame_message(message));
        const std::span<const std::uint8_t> bytes(frame);
        auto head = peer.send.write_all(bytes.first(5));
        if (!co_await std::move(head)) co_return fail("write");
        co_await rt::sleep(200us);
        auto rest = peer.send.write_all(bytes.subspan(5));
        if (!co_await std::move(rest)) co_return fail("write");
    }
    co_return Result<void>{};
}

// Keeps handing address lists to the pump until told to stop.
rt::awaitable<void> feed(AddressListSender lists, std::shared_ptr<std::atomic<bool>> stop,
                         std::shared_ptr<std::atomic<int>> fed) {
    while (!stop->load()) {
        if (!lists.send(some_list)) co_return;
        ++*fed;
        co_await rt::sleep(100us);
    }
}

// Counts the Candidates the server reads, and checks each one whole.
rt::awaitable<int> count_candidates(ServerPeer& peer) {
    int count = 0;
    for (;;) {
        auto reading = peer.read();
        auto message = co_await std::move(reading);
        if (!message) co_return count;
        const auto* candidates = std::get_if<proto::client_msg::Candidates>(&*message);
        EXPECT_NE(candidates, nullptr);
        if (candidates == nullptr) co_return count;
        EXPECT_EQ(candidates->session, session);
        EXPECT_EQ(candidates->addresses, some_list);
        ++count;
    }
}

struct FloodOutcome {
    Result<void> pump;
    std::optional<proto::ServerMsg> peer;
    int fed = 0;
    int written = 0;
};

TEST(RendezvousPump, LosesNoFrameWhileAddressListsKeepWinning) {
    const auto outcome = checked(run([]() -> rt::awaitable<FloodOutcome> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto server = checked(co_await ScriptedServer::start());
        auto joined = checked(co_await join(*server));
        // 400 frames the pump must read in step: ignored ones, the candidates
        // it delivers, a second set it drops, and the end.
        std::vector<proto::ServerMsg> script(400, proto::server_msg::ConnectAccepted{session, 1});
        script[100] = candidates_of(session);
        script[200] = candidates_of(session + 1);
        script.back() = proto::server_msg::ConnectFailed{"son"};

        auto [lists, pumped] = rt::mpsc::unbounded<std::vector<proto::SocketAddress>>();
        auto [slot, answer] = rt::oneshot::channel<proto::ServerMsg>();
        auto stop = std::make_shared<std::atomic<bool>>(false);
        auto fed = std::make_shared<std::atomic<int>>(0);
        auto feeding = rt::spawn(executor, feed(lists, stop, fed));
        auto pump = rt::spawn(executor, rendezvous_pump(std::move(joined.client.recv), std::move(joined.client.send),
                                                        std::move(pumped), std::move(slot), session));
        auto counting = rt::spawn(executor, count_candidates(joined.server));
        checked(co_await write_in_pieces(joined.server, script));
        // A pump out of step waits for a frame that never comes.
        auto pump_end = co_await rt::timeout(10s, pump.join());
        pump.abort();
        stop->store(true);
        (void)co_await feeding.join();
        auto peer = co_await answer.recv();
        // The client's send half went with the pump; the server reads to its end.
        auto written = co_await counting.join();
        co_return FloodOutcome{std::move(pump_end), std::move(peer), fed->load(), checked(std::move(written))};
    }()));
    ASSERT_FALSE(outcome.pump.has_value());
    EXPECT_EQ(outcome.pump.error().full_text(), "son");
    ASSERT_TRUE(outcome.peer.has_value());
    EXPECT_EQ(*outcome.peer, proto::ServerMsg(candidates_of(session)));
    // The lists won the wait many times over while the frames came in.
    EXPECT_GT(outcome.written, 50) << "fed " << outcome.fed;
}

TEST(RendezvousPump, EndsWithSuccessWhenTheListsCloseAndClosesAnUnusedSlot) {
    const auto outcome = checked(run([]() -> rt::awaitable<std::pair<Result<void>, bool>> {
        auto server = checked(co_await ScriptedServer::start());
        auto joined = checked(co_await join(*server));
        auto [lists, pumped] = rt::mpsc::unbounded<std::vector<proto::SocketAddress>>();
        auto [slot, answer] = rt::oneshot::channel<proto::ServerMsg>();
        (void)lists.send(some_list);
        { auto closing = std::move(lists); }
        auto pumping = rendezvous_pump(std::move(joined.client.recv), std::move(joined.client.send), std::move(pumped),
                                       std::move(slot), session);
        auto ended = co_await std::move(pumping);
        // The list queued before the close was written all the same.
        auto message = checked(co_await joined.server.read());
        EXPECT_EQ(message, proto::ClientMsg(proto::client_msg::Candidates{session, some_list}));
        const auto peer = co_await answer.recv();
        const bool slot_closed = !peer.has_value();
        co_return std::pair{std::move(ended), slot_closed};
    }()));
    EXPECT_TRUE(outcome.first.has_value()) << outcome.first.error().full_text();
    EXPECT_TRUE(outcome.second);
}

}  // namespace
}  // namespace norvale::rendezvous::testing
