#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>

#include "rt/mpsc.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::rt {
namespace {

using namespace std::chrono_literals;

class TimeTest : public ::testing::Test {
protected:
    Runtime runtime{{.worker_threads = 4, .blocking_threads = 2}};
};

awaitable<int> after(std::chrono::milliseconds delay, int value) {
    co_await sleep(delay);
    co_return value;
}

TEST_F(TimeTest, SleepWaitsAtLeastItsDuration) {
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(runtime.block_on(sleep(20ms)).has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - start, 20ms);
}

TEST_F(TimeTest, Timeout) {
    EXPECT_EQ(runtime.block_on(timeout(10s, after(1ms, 3))).value(), 3);
    EXPECT_EQ(runtime.block_on(timeout(1ms, after(10s, 3))).error().text(), "zaman aşımı");
    // A Result keeps its own error; it is not wrapped twice.
    auto failing = []() -> awaitable<Result<int>> { co_return fail("kendi hatası"); };
    EXPECT_EQ(runtime.block_on(timeout(10s, failing())).error().text(), "kendi hatası");
}

TEST_F(TimeTest, TimedOutReceiveLosesNothing) {
    auto [tx, rx] = mpsc::unbounded<int>();
    EXPECT_EQ(runtime.block_on(timeout(5ms, rx.recv())).error().text(), "zaman aşımı");
    tx.send(1);
    tx.send(2);
    EXPECT_EQ(runtime.block_on(timeout(10s, rx.recv())).value(), std::optional<int>(1));
    EXPECT_EQ(rx.try_recv().value(), 2);
}

TEST_F(TimeTest, FirstOfGivesTheWinnerAfterTheLosersEnded) {
    bool loser_ended = false;
    auto loser = [](bool& ended) -> awaitable<void> {
        struct Mark {
            bool& ended;
            ~Mark() { ended = true; }
        } mark{ended};
        co_await sleep(24h);
    };
    auto outcome = runtime.block_on([](auto loser, bool& ended) -> awaitable<Result<std::size_t>> {
        auto winner = co_await first_of(loser(ended), after(1ms, 7), after(24h * 2, 8));
        if (!ended) co_return fail("loser still running");
        if (std::get<1>(winner) != 7) co_return fail("wrong value");
        co_return winner.index();
    }(loser, loser_ended));
    EXPECT_EQ(outcome.value(), 1u);
}

TEST_F(TimeTest, FirstOfRethrowsTheWinnersException) {
    auto thrower = []() -> awaitable<int> {
        co_await sleep(1ms);
        throw std::runtime_error("ilk biten");
    };
    auto outcome = runtime.block_on([](auto thrower) -> awaitable<std::string> {
        try {
            co_await first_of(thrower(), after(24h, 1));
        } catch (const std::runtime_error& error) {
            co_return error.what();
        }
        co_return "nothing thrown";
    }(thrower));
    EXPECT_EQ(outcome.value(), "ilk biten");
}

TEST_F(TimeTest, FirstOfReadyOperationSparesTheRest) {
    bool second_started = false;
    auto marks = [](bool& started) -> awaitable<int> {
        started = true;
        co_return 2;
    };
    auto outcome = runtime.block_on([](auto marks, bool& started) -> awaitable<std::size_t> {
        auto winner = co_await first_of(after(0ms, 1), marks(started));
        co_return winner.index();
    }(marks, second_started));
    // after(0ms) still waits on a timer, so the second one may win; with an
    // operation that is ready at once the rest never start.
    auto ready = [](bool& started) -> awaitable<std::size_t> {
        started = false;
        auto winner = co_await first_of([]() -> awaitable<int> { co_return 1; }(),
                                        [](bool& s) -> awaitable<int> {
                                            s = true;
                                            co_return 2;
                                        }(started));
        co_return winner.index();
    };
    ASSERT_TRUE(outcome.has_value());
    EXPECT_EQ(runtime.block_on(ready(second_started)).value(), 0u);
    EXPECT_FALSE(second_started);
}

TEST_F(TimeTest, AbortReachesEveryBranch) {
    int ended = 0;
    auto branch = [](int& ended) -> awaitable<void> {
        struct Count {
            int& ended;
            ~Count() { ++ended; }
        } count{ended};
        co_await sleep(24h);
    };
    auto task = spawn(runtime.executor(), [](auto branch, int& ended) -> awaitable<void> {
        co_await first_of(branch(ended), branch(ended));
    }(branch, ended));
    runtime.block_on(sleep(10ms));
    task.abort();
    EXPECT_EQ(runtime.block_on(task.join()).error().text(), "görev iptal edildi");
    EXPECT_EQ(ended, 2);
}

}  // namespace
}  // namespace norvale::rt
