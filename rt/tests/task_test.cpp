#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "rt/mpsc.hpp"
#include "rt/notify.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::rt {
namespace {

using namespace std::chrono_literals;

class TaskTest : public ::testing::Test {
protected:
    Runtime runtime{{.worker_threads = 4, .blocking_threads = 2}};
};

awaitable<int> answer() { co_return 42; }
awaitable<Result<int>> failing() { co_return fail("olmadı"); }
awaitable<int> throwing() {
    co_await sleep(1ms);
    throw std::runtime_error("patladı");
}
awaitable<void> forever() { co_await sleep(24h); }

TEST_F(TaskTest, JoinGivesValueErrorOrExceptionText) {
    EXPECT_EQ(runtime.block_on(answer()).value(), 42);
    EXPECT_EQ(runtime.block_on(failing()).error().text(), "olmadı");
    EXPECT_EQ(runtime.block_on(throwing()).error().text(), "patladı");
    auto handle = spawn(runtime.executor(), answer());
    EXPECT_EQ(runtime.block_on(handle.join()).value(), 42);
}

struct Progress {
    std::atomic<bool> started{false}, go{false}, reached_wait{false}, after_wait{false};
};

TEST_F(TaskTest, AbortArrivesAtTheNextWait) {
    Progress progress;
    auto handle = spawn(runtime.executor(), [](Progress& p) -> awaitable<void> {
        p.started = true;
        while (!p.go) std::this_thread::yield();  // busy, not waiting: the abort must hold off
        p.reached_wait = true;
        co_await sleep(24h);
        p.after_wait = true;
    }(progress));
    while (!progress.started) std::this_thread::yield();
    handle.abort();
    progress.go = true;
    auto result = runtime.block_on(handle.join());
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().text(), "görev iptal edildi");
    EXPECT_TRUE(progress.reached_wait);
    EXPECT_FALSE(progress.after_wait);
}

TEST_F(TaskTest, AbortEdgeCases) {
    // Aborted before it ever ran.
    auto early = spawn(runtime.executor(), forever());
    early.abort();
    EXPECT_EQ(runtime.block_on(early.join()).error().text(), "görev iptal edildi");
    // A task that never waits ends with its value despite the abort.
    auto quick = spawn(runtime.executor(), answer());
    quick.abort();
    EXPECT_EQ(runtime.block_on(quick.join()).value(), 42);
    // Abort after the end changes nothing.
    auto done = spawn(runtime.executor(), answer());
    EXPECT_EQ(runtime.block_on(done.join()).value(), 42);
    done.abort();
}

TEST_F(TaskTest, AbortFromManyThreads) {
    std::vector<JoinHandle<void>> handles;
    for (int i = 0; i < 64; ++i) handles.push_back(spawn(runtime.executor(), forever()));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&handles, t] {
            for (std::size_t i = t; i < handles.size(); i += 2) handles[i].abort();
        });
    }
    for (auto& thread : threads) thread.join();
    for (auto& handle : handles) {
        EXPECT_EQ(runtime.block_on(handle.join()).error().text(), "görev iptal edildi");
    }
}

TEST_F(TaskTest, DroppedHandleDetaches) {
    Notify gate;
    auto [tx, rx] = mpsc::unbounded<int>();
    spawn(runtime.executor(), [](Notify& gate, mpsc::UnboundedSender<int> tx) -> awaitable<void> {
        co_await gate.notified();
        tx.send(1);
    }(gate, tx));
    gate.notify_one();
    EXPECT_EQ(rx.recv_for(10s).value(), 1);
}

TEST_F(TaskTest, CancelledJoinLeavesTheResult) {
    Notify gate;
    auto handle = spawn(runtime.executor(), [](Notify& gate) -> awaitable<int> {
        co_await gate.notified();
        co_return 5;
    }(gate));
    EXPECT_EQ(runtime.block_on(timeout(10ms, handle.join())).error().text(), "zaman aşımı");
    gate.notify_one();
    EXPECT_EQ(runtime.block_on(handle.join()).value(), 5);
}

TEST_F(TaskTest, GroupCloseAbortsAndJoinsChildren) {
    std::atomic<int> ended{0};
    auto body = [&ended]() -> awaitable<void> {
        struct Count {
            std::atomic<int>& ended;
            ~Count() { ++ended; }
        } count{ended};
        co_await sleep(24h);
    };
    auto result = runtime.block_on([](auto body, std::atomic<int>& ended) -> awaitable<Result<int>> {
        TaskGroup group(co_await asio::this_coro::executor);
        auto kept = group.spawn(body());
        group.spawn(body());  // handle dropped: still owned by the group
        group.spawn(answer());
        co_await sleep(10ms);
        co_await group.close();
        // Every child has ended by the time close() returns.
        const int ended_at_close = ended.load();
        auto joined = co_await kept.join();
        if (joined || joined.error().text() != "görev iptal edildi") co_return fail("child not aborted");
        // A closed group aborts what is spawned into it.
        auto late = group.spawn(forever());
        if (co_await late.join()) co_return fail("late child ran");
        co_return ended_at_close;
    }(body, ended));
    EXPECT_EQ(result.value(), 2);
}

TEST_F(TaskTest, DestroyedGroupAbortsChildren) {
    auto child = runtime.block_on([]() -> awaitable<JoinHandle<void>> {
        TaskGroup group(co_await asio::this_coro::executor);
        co_return group.spawn(forever());
    }());
    ASSERT_TRUE(child.has_value());
    EXPECT_EQ(runtime.block_on(child->join()).error().text(), "görev iptal edildi");

    // Aborting the owner ends its group, and with it the children.
    std::optional<JoinHandle<void>> grandchild;
    Notify spawned;
    auto owner =
        spawn(runtime.executor(), [](std::optional<JoinHandle<void>>& out, Notify& spawned) -> awaitable<void> {
            TaskGroup group(co_await asio::this_coro::executor);
            out.emplace(group.spawn(forever()));
            spawned.notify_one();
            co_await sleep(24h);
        }(grandchild, spawned));
    runtime.block_on(spawned.notified());
    owner.abort();
    EXPECT_EQ(runtime.block_on(owner.join()).error().text(), "görev iptal edildi");
    EXPECT_EQ(runtime.block_on(grandchild->join()).error().text(), "görev iptal edildi");
}

}  // namespace
}  // namespace norvale::rt
