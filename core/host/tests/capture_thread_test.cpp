#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/host/capture_thread.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/scripted_screen.hpp"
#include "tests/support/threads.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::eventually;
using testing::monitor;
using testing::threads_named;

capture::EncodedFrame frame(std::uint8_t marker) {
    return {
        .data = {0, 0, 0, 1, marker}, .pts_us = marker, .width = 64, .height = 64, .encode_us = 1, .keyframe = false};
}

// One capture thread with every channel's other end.
class CaptureThreadTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(threads_named("norvale-capture"), 0u); }

    void start(proto::VideoSettings settings, platform::MonitorInfo shown) {
        auto [message_sender, message_receiver] = rt::mpsc::unbounded<proto::HostMsg>();
        auto [event_sender, event_receiver] = rt::mpsc::unbounded<HostEvent>();
        auto [frame_sender, frame_receiver] = rt::mpsc::bounded<capture::EncodedFrame>(3);
        auto [report_sender, report_receiver] = rt::oneshot::channel<CaptureStartReport>();
        messages.emplace(std::move(message_receiver));
        events.emplace(std::move(event_receiver));
        frames.emplace(std::move(frame_receiver));
        report.emplace(std::move(report_receiver));
        spawn_capture_thread({.monitor = shown,
                              .current_display = current,
                              .messages = std::move(message_sender),
                              .settings = settings,
                              .flow = flow,
                              .frames = std::move(frame_sender),
                              .events = std::move(event_sender),
                              .start_report = std::move(report_sender),
                              .source = screen.source()});
    }

    CaptureStartReport start_report() {
        auto reported = report->recv_for(10s);
        EXPECT_TRUE(reported.has_value());
        return reported ? std::move(*reported) : fail("no report");
    }

    std::optional<capture::EncodedFrame> next_frame() {
        auto received = frames->recv_for(10s);
        if (!received) return std::nullopt;
        return std::move(*received);
    }

    std::optional<proto::HostMsg> next_message() {
        auto received = messages->recv_for(10s);
        if (!received) return std::nullopt;
        return std::move(*received);
    }

    std::vector<proto::HostMsg> queued_messages() {
        std::vector<proto::HostMsg> out;
        while (auto m = messages->try_recv()) out.push_back(std::move(*m));
        return out;
    }

    static bool capture_thread_gone() {
        return eventually([] { return threads_named("norvale-capture") == 0; });
    }

    testing::ScriptedScreen screen;
    std::shared_ptr<CurrentDisplay> current = std::make_shared<CurrentDisplay>(monitor(1, 2560, 1440));
    std::shared_ptr<VideoFlowState> flow = std::make_shared<VideoFlowState>(600'000);
    std::optional<rt::mpsc::Receiver<proto::HostMsg>> messages;
    std::optional<rt::mpsc::Receiver<HostEvent>> events;
    std::optional<rt::mpsc::Receiver<capture::EncodedFrame>> frames;
    std::optional<rt::oneshot::Receiver<CaptureStartReport>> report;
};

TEST_F(CaptureThreadTest, ReportsItsCapturerThenSendsPicturesUntilStopped) {
    screen.script->describe("test encoder", {1280, 720});
    screen.script->queue(frame(1));
    screen.script->queue(std::nullopt);
    screen.script->queue(frame(2));
    start({.display = 1, .max_fps = 500, .quality = proto::Quality::Speed, .max_width = 1280, .show_cursor = true},
          monitor(1, 2560, 1440));

    const CaptureStartReport reported = start_report();
    ASSERT_TRUE(reported.has_value()) << reported.error().full_text();
    EXPECT_EQ(reported->width, 1280u);
    EXPECT_EQ(reported->height, 720u);
    EXPECT_EQ(reported->encoder_name, "test encoder");
    ASSERT_EQ(screen.starts().size(), 1u);
    const capture::CaptureSettings used = screen.starts()[0].settings;
    EXPECT_EQ(std::tie(used.width, used.height, used.max_fps, used.bitrate, used.draw_cursor),
              std::make_tuple(1280u, 720u, 120u, 600'000u, true));
    EXPECT_TRUE(threads_named("norvale-capture") == 1);

    EXPECT_EQ(next_frame()->pts_us, 1u);
    EXPECT_EQ(next_frame()->pts_us, 2u);
    // The first pass hands the stream's opening key-frame request on; the
    // video start, not the thread, tells the viewer the first size.
    EXPECT_THAT(screen.script->calls(), ElementsAre("request_keyframe"));
    EXPECT_TRUE(queued_messages().empty());

    flow->stop = true;
    EXPECT_TRUE(capture_thread_gone());
    EXPECT_FALSE(frames->recv_for(1s).has_value());  // closed: the thread let go of its sender
}

TEST_F(CaptureThreadTest, FailedStartIsReportedAndEndsTheThread) {
    screen.fail_next_start("ekran açılamadı");
    start({.display = 0, .max_fps = 0, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false},
          monitor(1, 1366, 768));
    const CaptureStartReport reported = start_report();
    ASSERT_FALSE(reported.has_value());
    EXPECT_EQ(reported.error().full_text(), "ekran açılamadı");
    EXPECT_EQ(screen.starts()[0].settings.max_fps, 5u);
    EXPECT_TRUE(capture_thread_gone());
}

TEST_F(CaptureThreadTest, FlowSignalsReachTheCapturer) {
    start({.display = 1, .max_fps = 60, .quality = proto::Quality::Speed, .max_width = 0, .show_cursor = false},
          monitor(1, 1920, 1080));
    ASSERT_TRUE(start_report().has_value());

    flow->bitrate = 450'000;
    EXPECT_TRUE(eventually([&] { return std::ranges::count(screen.script->calls(), "set_bitrate 450000") == 1; }));
    flow->sent_seq = 10;
    flow->acked_seq = 6;  // 4 in flight at a limit of 4
    EXPECT_TRUE(eventually([&] { return flow->congestion_count.load() == 1; }));
    note_frame_ack(*flow, 9);
    EXPECT_TRUE(eventually([&] { return std::ranges::count(screen.script->calls(), "set_congested false") == 1; }));
    flow->keyframe_request = true;
    EXPECT_TRUE(eventually([&] { return std::ranges::count(screen.script->calls(), "request_keyframe") == 2; }));
    EXPECT_THAT(screen.script->calls(), ElementsAre("request_keyframe", "set_bitrate 450000", "set_congested true",
                                                    "set_congested false", "request_keyframe"));

    flow->stop = true;
    EXPECT_TRUE(capture_thread_gone());
}

TEST_F(CaptureThreadTest, ChangedDisplayRebuildsTheCapturerAndTellsTheViewer) {
    screen.script->describe("test encoder", {1920, 1080});
    start({.display = 1, .max_fps = 30, .quality = proto::Quality::High, .max_width = 0, .show_cursor = false},
          monitor(1, 2560, 1440));
    ASSERT_TRUE(start_report().has_value());
    flow->bitrate = 1'700'000;
    ASSERT_TRUE(eventually([&] { return std::ranges::count(screen.script->calls(), "set_bitrate 1700000") == 1; }));

    screen.change_display(monitor(1, 1920, 1080));
    ASSERT_TRUE(eventually([&] { return screen.starts().size() == 2; }));
    const testing::ScriptedScreen::Start rebuilt = screen.starts()[1];
    EXPECT_EQ(rebuilt.monitor.width_px, 1920);
    EXPECT_EQ(std::tie(rebuilt.settings.width, rebuilt.settings.height, rebuilt.settings.bitrate),
              std::make_tuple(1920u, 1080u, 1'700'000u));
    EXPECT_EQ(next_message(), proto::HostMsg(proto::host_msg::StreamSize{1920, 1080, 1}));
    EXPECT_EQ(current->get().width_px, 1920);

    screen.script->queue(frame(9));
    EXPECT_EQ(next_frame()->pts_us, 9u);  // the new capturer's pictures flow on
    flow->stop = true;
    EXPECT_TRUE(capture_thread_gone());
}

TEST_F(CaptureThreadTest, CaptureFailureRebuildsAndAFailedRebuildIsToldToTheHostWindow) {
    screen.script->describe("test encoder", {640, 480});
    screen.script->queue(std::unexpected(Error("kare alınamadı")));
    start({.display = 1, .max_fps = 30, .quality = proto::Quality::High, .max_width = 640, .show_cursor = false},
          monitor(1, 1280, 960));
    ASSERT_TRUE(start_report().has_value());

    // The rebuild after the failure asks for a key frame and names the size.
    ASSERT_TRUE(eventually([&] { return screen.starts().size() == 2; }));
    EXPECT_EQ(next_message(), proto::HostMsg(proto::host_msg::StreamSize{640, 480, 1}));
    EXPECT_EQ(std::ranges::count(screen.script->calls(), "request_keyframe"), 2);

    // The next failure's rebuild fails: the thread gives up and says so.
    screen.fail_next_start("ekran gitti");
    screen.script->queue(std::unexpected(Error("kare alınamadı")));
    EXPECT_TRUE(capture_thread_gone());
    auto event = events->try_recv();
    ASSERT_TRUE(event.has_value());
    EXPECT_EQ(std::get<host_event::Info>(*event).text, "Ekran yakalama başarısız: ekran gitti");
    EXPECT_FALSE(frames->recv_for(1s).has_value());
}

TEST_F(CaptureThreadTest, EndsWhenTheVideoSenderIsGone) {
    start({.display = 1, .max_fps = 30, .quality = proto::Quality::Speed, .max_width = 0, .show_cursor = false},
          monitor(1, 800, 600));
    ASSERT_TRUE(start_report().has_value());
    frames.reset();
    screen.script->queue(frame(1));
    EXPECT_TRUE(capture_thread_gone());
    EXPECT_FALSE(flow->stop.load());
}

}  // namespace
}  // namespace norvale::host
