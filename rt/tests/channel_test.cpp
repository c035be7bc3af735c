#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "rt/mpsc.hpp"
#include "rt/notify.hpp"
#include "rt/oneshot.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "rt/watch.hpp"

namespace norvale::rt {
namespace {

using namespace std::chrono_literals;

class ChannelTest : public ::testing::Test {
protected:
    Runtime runtime{{.worker_threads = 4, .blocking_threads = 2}};
};

// A coroutine that ends at once after doing `act`: the winner of a first_of
// whose loser was woken in the same step.
template <class F>
awaitable<void> act_now(F act) {
    act();
    co_return;
}

TEST_F(ChannelTest, MpscClosesWhenLastSenderGoesAndDeliversBufferedItems) {
    auto [tx, rx] = mpsc::unbounded<std::string>();
    {
        auto copy = tx;
        EXPECT_TRUE(tx.send("a"));
        EXPECT_TRUE(copy.send("b"));
        auto moved = std::move(tx);
        EXPECT_TRUE(moved.send("c"));
    }
    const auto received = runtime.block_on([](mpsc::Receiver<std::string>& rx) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> items;
        while (auto item = co_await rx.recv()) items.push_back(*item);
        co_return items;
    }(rx));
    ASSERT_TRUE(received.has_value());
    EXPECT_EQ(*received, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(rx.try_recv().error(), RecvError::closed);
    EXPECT_EQ(rx.recv_for(1h).error(), RecvError::closed);
}

TEST_F(ChannelTest, MpscThreadSideReceiveForms) {
    auto [tx, rx] = mpsc::unbounded<int>();
    EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
    EXPECT_EQ(rx.recv_for(10ms).error(), RecvError::timed_out);
    std::thread sender([tx = tx] {
        std::this_thread::sleep_for(20ms);
        tx.send(7);
    });
    EXPECT_EQ(rx.recv_for(10s).value(), 7);
    sender.join();
    tx.send(8);
    EXPECT_EQ(rx.try_recv().value(), 8);

    // Waiting without a limit: an item sent later, then nothing once the
    // last sender is gone.
    std::thread last([tx = std::move(tx)] {
        std::this_thread::sleep_for(20ms);
        tx.send(9);
    });
    EXPECT_EQ(rx.blocking_recv(), 9);
    EXPECT_EQ(rx.blocking_recv(), std::nullopt);
    last.join();
}

TEST_F(ChannelTest, SendToGoneReceiverIsDroppedAndNeverBlocks) {
    auto [unbounded_tx, unbounded_rx] = mpsc::unbounded<int>();
    { auto gone = std::move(unbounded_rx); }
    EXPECT_FALSE(unbounded_tx.send(1));

    auto [tx, rx] = mpsc::bounded<int>(1);
    ASSERT_TRUE(tx.send(1));
    // The channel is full: this send blocks until the receiver goes away.
    std::thread blocked([tx = tx] { EXPECT_FALSE(tx.send(2)); });
    std::this_thread::sleep_for(20ms);
    { auto gone = std::move(rx); }
    blocked.join();
    EXPECT_FALSE(runtime.block_on(tx.async_send(3)).value());
}

TEST_F(ChannelTest, SendersOnOsThreadsReceiverInCoroutine) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 2000;
    auto [tx, rx] = mpsc::unbounded<std::pair<int, int>>();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([tx = tx, t] {
            for (int i = 0; i < kPerThread; ++i) tx.send({t, i});
        });
    }
    { auto last = std::move(tx); }
    auto received = runtime.block_on([](mpsc::Receiver<std::pair<int, int>>& rx) -> awaitable<std::vector<int>> {
        std::vector<int> next(kThreads, 0);
        while (auto item = co_await rx.recv()) {
            // Each sender's items arrive in its own order.
            if (item->second != next[item->first]) co_return std::vector<int>{};
            ++next[item->first];
        }
        co_return next;
    }(rx));
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(received.value(), std::vector<int>(kThreads, kPerThread));
}

TEST_F(ChannelTest, BoundedChannelHoldsBackAThreadSender) {
    auto [tx, rx] = mpsc::bounded<int>(2);
    std::atomic<int> sent{0};
    std::thread producer([tx = tx, &sent] {
        for (int i = 0; i < 50; ++i) {
            ASSERT_TRUE(tx.send(i));
            sent.store(i + 1);
        }
    });
    while (sent.load() < 2) std::this_thread::yield();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(sent.load(), 2);  // the third send waits for room
    { auto last = std::move(tx); }

    auto received = runtime.block_on([](mpsc::Receiver<int>& rx) -> awaitable<std::vector<int>> {
        std::vector<int> items;
        while (auto item = co_await rx.recv()) items.push_back(*item);
        co_return items;
    }(rx));
    producer.join();
    std::vector<int> expected(50);
    for (int i = 0; i < 50; ++i) expected[i] = i;
    EXPECT_EQ(received.value(), expected);
}

TEST_F(ChannelTest, BoundedTrySendNeverWaits) {
    auto [tx, rx] = mpsc::bounded<int>(2);
    EXPECT_EQ(tx.try_send(1), mpsc::TrySend::sent);
    EXPECT_EQ(tx.try_send(2), mpsc::TrySend::sent);
    EXPECT_EQ(tx.try_send(3), mpsc::TrySend::full);  // dropped, not queued
    EXPECT_EQ(rx.try_recv().value(), 1);
    EXPECT_EQ(tx.try_send(4), mpsc::TrySend::sent);
    EXPECT_EQ(rx.try_recv().value(), 2);
    EXPECT_EQ(rx.try_recv().value(), 4);
    { auto gone = std::move(rx); }
    EXPECT_EQ(tx.try_send(5), mpsc::TrySend::receiver_gone);
}

TEST_F(ChannelTest, BoundedAsyncSendWaitsForRoom) {
    auto [tx, rx] = mpsc::bounded<int>(1);
    auto result = runtime.block_on([](mpsc::Sender<int> tx, mpsc::Receiver<int>& rx) -> awaitable<Result<int>> {
        co_await tx.async_send(1);
        // Full: the second send cannot finish until the receiver takes one.
        auto blocked = co_await timeout(20ms, tx.async_send(2));
        if (blocked) co_return fail("send did not wait");
        const auto executor = co_await asio::this_coro::executor;
        auto second = spawn(executor, tx.async_send(3));
        auto first = co_await rx.recv();
        if (!(co_await second.join()).value_or(false)) co_return fail("send failed");
        auto next = co_await rx.recv();
        co_return *first * 10 + *next;
    }(tx, rx));
    EXPECT_EQ(result.value(), 13);  // the cancelled send of 2 took no room and sent nothing
}

TEST_F(ChannelTest, BoundedSendHandsOnAWakeItCouldNotUse) {
    auto [tx, rx] = mpsc::bounded<int>(1);
    ASSERT_TRUE(tx.send(1));
    Notify gate;
    // Sender A waits for room inside a first_of whose other branch, once the
    // gate opens, takes the item (waking A) and wins in the same step, so A
    // is cancelled after its wake. Sender B waits behind A and must get it.
    auto a = spawn(
        runtime.executor(), [](mpsc::Sender<int> tx, mpsc::Receiver<int>& rx, Notify& gate) -> awaitable<std::size_t> {
            auto outcome =
                co_await first_of(tx.async_send(2), [](mpsc::Receiver<int>& rx, Notify& gate) -> awaitable<void> {
                    co_await gate.notified();
                    rx.try_recv();
                }(rx, gate));
            co_return outcome.index();
        }(tx, rx, gate));
    runtime.block_on(sleep(10ms));
    auto b = spawn(runtime.executor(), tx.async_send(3));
    runtime.block_on(sleep(10ms));
    gate.notify_one();
    EXPECT_EQ(runtime.block_on(a.join()).value(), 1u);
    EXPECT_TRUE(runtime.block_on(timeout(10s, b.join())).value());
    EXPECT_EQ(rx.try_recv().value(), 3);
}

TEST_F(ChannelTest, AbortedReceiveLosesNoItem) {
    auto [tx, rx] = mpsc::unbounded<int>();
    auto result =
        runtime.block_on([](mpsc::UnboundedSender<int> tx, mpsc::Receiver<int>& rx) -> awaitable<Result<int>> {
            auto ex = co_await asio::this_coro::executor;
            // Parked receive, then aborted.
            auto waiting = spawn(
                ex, [](mpsc::Receiver<int>& rx) -> awaitable<std::optional<int>> { co_return co_await rx.recv(); }(rx));
            co_await sleep(10ms);
            waiting.abort();
            auto aborted = co_await waiting.join();
            if (aborted || aborted.error().text() != "görev iptal edildi") co_return fail("not aborted");
            // A receive woken by an item but cancelled before it resumed (first_of
            // cancels the loser in the very step the item arrives).
            auto outcome = co_await first_of(rx.recv(), act_now([&] { tx.send(42); }));
            if (outcome.index() != 1) co_return fail("receive won");
            auto kept = co_await timeout(10s, rx.recv());
            if (!kept) co_return fail("item lost");
            co_return kept->value_or(-1);
        }(tx, rx));
    EXPECT_EQ(result.value(), 42);
}

TEST_F(ChannelTest, WatchWakesEveryWaiterAndCountsVersions) {
    auto [tx, rx] = watch::channel<int>(0);
    auto result = runtime.block_on([](watch::Sender<int>& tx, watch::Receiver<int> rx) -> awaitable<Result<int>> {
        auto ex = co_await asio::this_coro::executor;
        std::vector<JoinHandle<int>> waiters;
        for (int i = 0; i < 3; ++i) {
            waiters.push_back(spawn(ex, [](watch::Receiver<int> rx) -> awaitable<int> {
                if (!co_await rx.changed()) co_return -1;
                co_return rx.borrow();
            }(tx.subscribe())));
        }
        co_await sleep(10ms);
        tx.send(5);
        int sum = 0;
        for (auto& waiter : waiters) {
            const auto value = co_await waiter.join();
            sum += value.value_or(-100);
        }
        // Two sends are one change.
        tx.send(6);
        tx.send(7);
        if (!co_await rx.changed()) co_return fail("closed");
        if (co_await timeout(10ms, rx.changed())) co_return fail("a second change");
        // A changed() woken and then cancelled marks nothing seen.
        auto outcome = co_await first_of(rx.changed(), act_now([&] { tx.send(8); }));
        if (outcome.index() != 1) co_return fail("changed() won");
        auto seen = co_await timeout(10s, rx.changed());
        if (!seen || !*seen) co_return fail("change lost");
        co_return sum * 100 + rx.borrow();
    }(tx, rx));
    EXPECT_EQ(result.value(), 1508);
    // The sender goes: a change this receiver has not seen yet, then the end.
    { auto gone = std::move(tx); }
    EXPECT_TRUE(runtime.block_on(rx.changed()).value());
    EXPECT_FALSE(runtime.block_on(rx.changed()).value());
}

TEST_F(ChannelTest, OneshotValueOrClosed) {
    {
        auto [tx, rx] = oneshot::channel<std::string>();
        EXPECT_EQ(rx.try_recv().error(), RecvError::empty);
        EXPECT_TRUE(tx.send("yes"));
        EXPECT_FALSE(tx.send("again"));
        EXPECT_EQ(runtime.block_on(rx.recv()).value(), std::optional<std::string>("yes"));
    }
    {
        auto [tx, rx] = oneshot::channel<int>();
        { auto gone = std::move(tx); }
        EXPECT_EQ(runtime.block_on(rx.recv()).value(), std::nullopt);
        EXPECT_EQ(rx.recv_for(1h).error(), RecvError::closed);
    }
    {
        auto [tx, rx] = oneshot::channel<int>();
        { auto gone = std::move(rx); }
        EXPECT_FALSE(tx.send(1));
    }
    {
        // A cancelled receive leaves the value.
        auto [tx, rx] = oneshot::channel<int>();
        auto kept =
            runtime.block_on([](oneshot::Sender<int>& tx, oneshot::Receiver<int>& rx) -> awaitable<std::optional<int>> {
                auto outcome = co_await first_of(rx.recv(), act_now([&] { tx.send(9); }));
                if (outcome.index() != 1) co_return std::nullopt;
                co_return co_await rx.recv();
            }(tx, rx));
        EXPECT_EQ(kept.value(), std::optional<int>(9));
    }
}

TEST_F(ChannelTest, NotifyKeepsOnePermit) {
    Notify notify;
    auto result = runtime.block_on([](Notify& notify) -> awaitable<Result<void>> {
        notify.notify_one();
        notify.notify_one();  // still one permit
        co_await notify.notified();
        if (co_await timeout(10ms, notify.notified())) co_return fail("a second permit");

        const auto executor = co_await asio::this_coro::executor;
        auto waiter = spawn(executor, notify.notified());
        co_await sleep(10ms);
        notify.notify_one();
        if (!co_await waiter.join()) co_return fail("waiter not woken");

        // A waiter woken and then cancelled hands the notification back.
        auto outcome = co_await first_of(notify.notified(), act_now([&] { notify.notify_one(); }));
        if (outcome.index() != 1) co_return fail("waiter won");
        if (!co_await timeout(10s, notify.notified())) co_return fail("permit lost");
        co_return Result<void>{};
    }(notify));
    EXPECT_TRUE(result.has_value()) << result.error().full_text();
}

}  // namespace
}  // namespace norvale::rt
