// The background loop on a real runtime, fed through a scripted host-event
// channel, its overlay writer starting the recording probe in place of the
// overlay on a clock the test moves.
#include "app/main_ui/background.hpp"

#include <stdlib.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/overlay/durum.hpp"
#include "app/overlay/tests/probe_log.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/threads.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
using norvale::testing::eventually;
namespace event = host::host_event;

TEST(CombinedAudio, AnySessionTurnsEachFlagOn) {
    struct Row {
        AudioBySession audio;
        bool sound;
        bool microphone;
    };
    const std::vector<Row> rows = {
        {{}, false, false},
        {{{1, {false, false}}}, false, false},
        {{{1, {true, false}}, {2, {false, false}}}, true, false},
        {{{1, {false, true}}, {2, {true, false}}}, true, true},
        {{{1, {false, false}}, {2, {false, true}}}, false, true},
    };
    for (const Row& row : rows) {
        const auto any = combined_audio(row.audio);
        EXPECT_EQ(any.sound, row.sound);
        EXPECT_EQ(any.microphone, row.microphone);
    }
}

class BackgroundTest : public ::testing::Test {
protected:
    BackgroundTest() { ::setenv("NORVALE_OVERLAY_PROBE_LOG", log.c_str(), 1); }

    ~BackgroundTest() override {
        host_side.reset();
        if (task) (void)runtime.block_on(task->join());
    }

    void start(std::chrono::milliseconds tick = 1000ms) {
        auto [sender, events] = rt::mpsc::unbounded<host::HostEvent>();
        auto [relay, window] = rt::mpsc::unbounded<host::HostEvent>();
        host_side = std::move(sender);
        window_side = std::move(window);
        auto writer = std::make_unique<overlay::OverlayWriter>();
        writer->now = [this] { return overlay::Clock::time_point() + 1h + std::chrono::milliseconds(now_ms.load()); };
        writer->executable = [] { return std::optional<std::filesystem::path>(NORVALE_OVERLAY_PROBE); };
        task = rt::spawn(runtime.executor(), main_ui_background_task({.events = std::move(events),
                                                                      .relay = std::move(relay),
                                                                      .overlay = std::move(writer),
                                                                      .raise_window = [this] { ++raised; },
                                                                      .repaint = [this] { ++repaints; },
                                                                      .tick = tick}));
    }

    // Sends `next` and waits until the loop has forwarded it to the window;
    // the frame it asks for next may still be on its way.
    void deliver(host::HostEvent next) {
        const auto index = next.index();
        ASSERT_TRUE(host_side->send(std::move(next)));
        auto forwarded = window_side->recv_for(5s);
        ASSERT_TRUE(forwarded.has_value());
        EXPECT_EQ(forwarded->index(), index);
    }

    std::vector<std::string> recorded() const { return overlay::probe_lines(log); }
    bool recorded_becomes(const std::vector<std::string>& expected) const {
        return overlay::probe_lines_become(log, expected);
    }
    static std::string line(std::vector<overlay::Item> items, bool ses, bool mikrofon) {
        std::string text = overlay::durum_line({.items = std::move(items), .ses = ses, .mikrofon = mikrofon});
        text.pop_back();
        return text;
    }
    static overlay::Item item(std::uint64_t done) {
        return {.outgoing = false, .name = "a", .current = "a/b", .done = done, .total = 100};
    }
    static event::TransferProgress progress(std::uint64_t done) {
        return {.name = "a", .current = "a/b", .id = 4, .done = done, .total = 100, .outgoing = false};
    }

    norvale::testing::TempDir dir{"main-background"};
    std::filesystem::path log = dir.path() / "lines";
    std::atomic<std::int64_t> now_ms{0};
    std::atomic<int> raised{0};
    std::atomic<int> repaints{0};
    rt::Runtime runtime{rt::RuntimeOptions{.worker_threads = 2}};
    std::optional<rt::mpsc::UnboundedSender<host::HostEvent>> host_side;
    std::optional<rt::mpsc::Receiver<host::HostEvent>> window_side;
    std::optional<rt::JoinHandle<void>> task;
};

TEST_F(BackgroundTest, AudioChangesWriteAtOnceAndOnlyWhenTheCombinedPairChanges) {
    start();
    deliver(event::AudioState{1, true, false});
    deliver(event::AudioState{2, true, true});
    deliver(event::AudioState{2, true, true});    // a repeat
    deliver(event::AudioState{1, false, false});  // hidden by session 2's flags
    deliver(event::SessionEnded{"bitti", 1});     // session 2 still shares both
    deliver(event::PermissionsChanged{{.view = true}, 2});
    deliver(event::SessionEnded{"bitti", 2});  // nothing left: the overlay's input closes
    EXPECT_TRUE(recorded_becomes({line({}, true, false), line({}, true, true), "EOF"}));
    EXPECT_TRUE(eventually([this] { return repaints.load() == 7; })) << "a frame asked for after each forwarded event";
    EXPECT_EQ(raised.load(), 0);
}

TEST_F(BackgroundTest, CopiesAreThrottledUnlessForcedAndTheLastOneEndingStopsTheOverlay) {
    start();
    deliver(progress(10));
    now_ms += 50;
    deliver(progress(20));  // within 120 ms of the last write: held back
    now_ms += 10;
    deliver(event::AudioState{1, false, true});  // forced: carries the held progress
    now_ms += 10;
    deliver(event::AudioState{1, false, false});
    now_ms += 10;
    deliver(progress(30));  // held back again
    auto done = progress(100);
    done.current.clear();
    deliver(done);
    EXPECT_TRUE(recorded_becomes(
        {line({item(10)}, false, false), line({item(20)}, false, true), line({item(20)}, false, false), "EOF"}));
}

TEST_F(BackgroundTest, ASilentCopyLeavesAtTheFirstTickTenSecondsOn) {
    start(20ms);
    deliver(progress(10));
    ASSERT_TRUE(recorded_becomes({line({item(10)}, false, false)}));
    now_ms += 9900;
    std::this_thread::sleep_for(100ms);  // several ticks
    EXPECT_EQ(recorded().size(), 1U) << "kept at 9.9 s";
    now_ms += 100;
    EXPECT_TRUE(recorded_becomes({line({item(10)}, false, false), "EOF"}));
    EXPECT_EQ(repaints.load(), 1) << "a tick asks for no frame";
}

TEST_F(BackgroundTest, ARequestRaisesTheWindowAndIsForwarded) {
    start();
    event::ApprovalRequest request;
    request.request_id = 9;
    deliver(request);
    deliver(event::ApprovalClosed{9});
    EXPECT_EQ(raised.load(), 1);
    EXPECT_TRUE(eventually([this] { return repaints.load() == 2; }));
}

TEST_F(BackgroundTest, EndsWhenTheHostSideCloses) {
    start();
    deliver(event::AudioState{1, true, false});
    ASSERT_TRUE(recorded_becomes({line({}, true, false)}));
    host_side.reset();
    ASSERT_TRUE(runtime.block_on(task->join()).has_value());
    task.reset();
    EXPECT_TRUE(recorded_becomes({line({}, true, false), "EOF"})) << "the writer went with the loop";
}

TEST_F(BackgroundTest, EndsWhenTheWindowIsGoneDroppingTheEventInHand) {
    start();
    window_side.reset();
    ASSERT_TRUE(host_side->send(event::AudioState{1, true, false}));
    ASSERT_TRUE(runtime.block_on(task->join()).has_value());
    task.reset();
    EXPECT_TRUE(recorded_becomes({line({}, true, false), "EOF"}));
    EXPECT_EQ(repaints.load(), 0);
}

}  // namespace
}  // namespace norvale::main_ui
