// The viewer's once-a-second statistics over a real QUIC connection on
// 127.0.0.1: what each report says, that it is per second of real time, and
// that it stops with the connection.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <variant>
#include <vector>

#include "core/viewer/stats.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/quic_loopback.hpp"

namespace norvale::viewer {
namespace {

using namespace std::chrono_literals;
using testing::checked;
using Clock = std::chrono::steady_clock;

// The statistics task on a loopback connection, with its inputs at hand.
struct Ticker {
    explicit Ticker(testing::QuicLoopback loopback) : net(std::move(loopback)) {}

    testing::QuicLoopback net;
    std::shared_ptr<VideoCounters> counters = std::make_shared<VideoCounters>();
    std::shared_ptr<StreamSizeCell> stream_size = std::make_shared<StreamSizeCell>();
    std::shared_ptr<RoundTripCell> round_trip = std::make_shared<RoundTripCell>(0);
    std::pair<ViewerMsgSender, rt::mpsc::Receiver<proto::ViewerMsg>> to_host = rt::mpsc::unbounded<proto::ViewerMsg>();
    std::pair<EventSender, EventReceiver> to_window = rt::mpsc::unbounded<ViewerEvent>();
    Clock::time_point started;

    rt::JoinHandle<void> start(const rt::Executor& executor) {
        started = Clock::now();
        return rt::spawn(executor, viewer_stats_task(net.viewer, to_host.first, counters, stream_size, round_trip,
                                                     EventSink{to_window.first, nullptr}));
    }

    // The next report, with the time it came; fails after 5 s.
    rt::awaitable<std::pair<viewer_event::FrameStats, Clock::time_point>> next_report() {
        auto receiving = to_window.second.recv();
        auto event = checked(co_await rt::timeout(5s, std::move(receiving)));
        if (!event) throw std::runtime_error("the event channel closed");
        co_return std::pair{std::get<viewer_event::FrameStats>(*event), Clock::now()};
    }
};

void run(std::function<rt::awaitable<void>()> test, unsigned workers = 2) {
    rt::Runtime runtime({.worker_threads = workers, .blocking_threads = 1});
    const Result<void> outcome = runtime.block_on(test());
    EXPECT_TRUE(outcome.has_value()) << outcome.error().full_text();
}

TEST(ViewerStatsTest, ReportsEverySecondFromTheCountersAndTheMeasuredOrEstimatedRoundTrip) {
    run([]() -> rt::awaitable<void> {
        auto net = checked(co_await testing::connect_quic_loopback());
        Ticker t(std::move(net));
        t.counters->video_bytes = 250'000;  // 2 megabits
        t.counters->frames_decoded = 30;
        t.counters->last_decode_us = 2'500;
        t.stream_size->set(1280, 720);
        const auto executor = co_await rt::asio::this_coro::executor;
        auto task = t.start(executor);

        auto [first, first_at] = co_await t.next_report();
        EXPECT_GE(first_at - t.started, 950ms);
        EXPECT_GT(first.fps, 15.0F);  // 30 pictures over the first second or a little more
        EXPECT_LE(first.fps, 30.5F);
        EXPECT_GT(first.mbps, 1.0F);
        EXPECT_LE(first.mbps, 2.05F);
        EXPECT_FLOAT_EQ(first.decode_ms, 2.5F);
        EXPECT_EQ(first.width, 1280u);
        EXPECT_EQ(first.height, 720u);
        EXPECT_EQ(first.lost_packets, 0u);
        // No Pong yet: the transport's estimate, which loopback keeps small.
        EXPECT_GT(first.rtt_ms, 0.0F);
        EXPECT_LT(first.rtt_ms, 400.0F);
        auto ping = t.to_host.second.try_recv();
        EXPECT_TRUE(ping.has_value() && std::holds_alternative<proto::viewer_msg::Ping>(*ping));

        t.round_trip->store(12'000);
        auto [second, second_at] = co_await t.next_report();
        EXPECT_GE(second_at - first_at, 900ms);
        EXPECT_EQ(second.fps, 0.0F);  // nothing new since the first report
        EXPECT_EQ(second.mbps, 0.0F);
        EXPECT_FLOAT_EQ(second.rtt_ms, 12.0F);

        t.net.viewer.close(0, "bye");
        auto joining = task.join();
        checked(co_await rt::timeout(2s, std::move(joining)));
        while (auto left = t.to_host.second.try_recv()) {
            EXPECT_TRUE(std::holds_alternative<proto::viewer_msg::Ping>(*left));  // the second report's
        }
        co_await rt::sleep(1200ms);
        EXPECT_FALSE(t.to_host.second.try_recv().has_value()) << "a Ping after the close";
        EXPECT_FALSE(t.to_window.second.try_recv().has_value()) << "a report after the close";
    });
}

TEST(ViewerStatsTest, ALateReportDividesByTheRealElapsedTime) {
    // One worker, held up for two seconds: the first report comes late.
    run(
        []() -> rt::awaitable<void> {
            auto net = checked(co_await testing::connect_quic_loopback());
            Ticker t(std::move(net));
            t.counters->frames_decoded = 60;
            t.counters->video_bytes = 500'000;
            const auto executor = co_await rt::asio::this_coro::executor;
            auto task = t.start(executor);
            co_await rt::sleep(10ms);
            std::this_thread::sleep_for(2s);

            auto [report, at] = co_await t.next_report();
            const float elapsed = std::chrono::duration<float>(at - t.started).count();
            EXPECT_GE(elapsed, 2.0F);
            EXPECT_LE(report.fps, 60.0F / 2.0F + 0.5F);  // per second, not per report
            EXPECT_LE(report.mbps, 4.0F / 2.0F + 0.05F);
            t.net.viewer.close(0, "bye");
            (void)co_await task.join();
        },
        1);
}

}  // namespace
}  // namespace norvale::viewer
