// The session's control-stream writer and its video stream over real QUIC on
// 127.0.0.1, with a scripted screen in place of the capturer.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "core/host/rate_control.hpp"
#include "core/host/video_stream.hpp"
#include "core/net/control_writer.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/eventually_async.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/scripted_screen.hpp"
#include "tests/support/threads.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;
using testing::checked;
using ::testing::ElementsAre;
using testing::eventually_async;
using testing::monitor;
using testing::threads_named;

namespace hm = proto::host_msg;

capture::EncodedFrame picture(std::uint8_t marker, bool keyframe) {
    return {.data = {0, 0, 0, 1, 0x65, marker, marker},
            .pts_us = 1000u + marker,
            .width = 1280,
            .height = 1024,
            .encode_us = 300u + marker,
            .keyframe = keyframe};
}

class VideoStreamTest : public ::testing::Test {
public:
    // Runs `test` on a runtime of its own; an exception fails the test.
    void run(std::function<rt::awaitable<void>(VideoStreamTest&)> test) {
        rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        const Result<void> outcome = runtime.block_on(wrap(std::move(test), *this));
        EXPECT_TRUE(outcome.has_value()) << outcome.error().full_text();
        EXPECT_TRUE(testing::eventually([] { return threads_named("norvale-capture") == 0; }));
    }

    static rt::awaitable<void> wrap(std::function<rt::awaitable<void>(VideoStreamTest&)> test, VideoStreamTest& self) {
        self.net.emplace(checked(co_await testing::connect_quic_loopback()));
        co_await test(self);
        self.slot.stop();
        self.net.reset();
    }

    VideoSession session(std::vector<platform::MonitorInfo> monitors) {
        return {.connection = net->host,
                .monitors = std::move(monitors),
                .current_display = display,
                .messages = to_viewer.first,
                .events = events,
                .input = to_input.first,
                .capture_source = screen.source()};
    }

    std::vector<proto::HostMsg> queued() {
        std::vector<proto::HostMsg> out;
        while (auto m = to_viewer.second.try_recv()) out.push_back(std::move(*m));
        return out;
    }

    // Reads a video stream's kind byte.
    static rt::awaitable<std::uint8_t> kind_of(quic::RecvStream& stream) {
        std::array<std::uint8_t, 1> kind{};
        checked(co_await stream.read_exact(kind));
        co_return kind[0];
    }

    std::optional<testing::QuicLoopback> net;
    testing::ScriptedScreen screen;
    std::shared_ptr<CurrentDisplay> display = std::make_shared<CurrentDisplay>(monitor(0, 1, 1));
    std::pair<HostMsgSender, rt::mpsc::Receiver<proto::HostMsg>> to_viewer = rt::mpsc::unbounded<proto::HostMsg>();
    std::pair<InputSender, rt::mpsc::Receiver<InputCommand>> to_input = rt::mpsc::unbounded<InputCommand>();
    HostEventSender events = rt::mpsc::unbounded<HostEvent>().first;
    VideoSlot slot;
};

// The viewer's end of a control stream whose host end a `net::ControlWriter`
// writes.
struct ControlStream {
    quic::BiStream viewer;
    net::ControlWriter<proto::HostMsg> writer;
};

rt::awaitable<ControlStream> start_message_sender(testing::QuicLoopback& net) {
    auto viewer = checked(co_await net.viewer.open_bi());
    const std::array<std::uint8_t, 1> hello{7};  // the host sees a stream once data arrives on it
    checked(co_await viewer.send.write_all(hello));
    auto control = checked(co_await net.host.accept_bi());
    std::array<std::uint8_t, 1> first{};
    checked(co_await control.recv.read_exact(first));
    const auto executor = co_await rt::asio::this_coro::executor;
    co_return ControlStream{std::move(viewer), net::ControlWriter<proto::HostMsg>(executor, std::move(control.send))};
}

// The end of the stream, after everything it carried was read.
rt::awaitable<bool> ends_in_order(quic::RecvStream& stream) {
    std::array<std::uint8_t, 1> more{};
    const std::size_t tail = checked(co_await stream.read(more));
    co_return tail == 0;
}

TEST_F(VideoStreamTest, MessageSenderWritesInChannelOrderAndFinishesTheStreamOnceEverySenderIsGone) {
    run([](VideoStreamTest& t) -> rt::awaitable<void> {
        auto viewer = checked(co_await t.net->viewer.open_bi());
        const std::array<std::uint8_t, 1> hello{7};
        checked(co_await viewer.send.write_all(hello));
        auto control = checked(co_await t.net->host.accept_bi());
        std::array<std::uint8_t, 1> first{};
        checked(co_await control.recv.read_exact(first));
        auto [messages, queue] = rt::mpsc::unbounded<proto::HostMsg>();
        auto [end, ending] = rt::oneshot::channel<std::monostate>();  // never comes
        const auto executor = co_await rt::asio::this_coro::executor;
        auto writer = rt::spawn(
            executor, net::control_message_writer(std::move(queue), std::move(control.send), std::move(ending)));
        const std::vector<proto::HostMsg> sent{hm::Notice{"bir"}, hm::StreamSize{1920, 1080, 0}, hm::Notice{"üç"}};
        for (const proto::HostMsg& m : sent) messages.send(m);
        { const HostMsgSender last = std::move(messages); }

        std::vector<proto::HostMsg> received;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            received.push_back(checked(co_await proto::read_host_msg(viewer.recv)));
        }
        EXPECT_EQ(received, sent);
        const bool orderly = co_await ends_in_order(viewer.recv);
        EXPECT_TRUE(orderly);
        EXPECT_TRUE(checked(co_await writer.join()));
    });
}

// A feature task that lives as long as the connection keeps its sender; the
// end still writes everything queued before it, and the connection closed
// right after the end takes none of it with it.
TEST_F(VideoStreamTest, TheEndWritesEverythingQueuedWhileOtherSendersLiveAndTheCloseLosesNothing) {
    run([](VideoStreamTest& t) -> rt::awaitable<void> {
        ControlStream control = co_await start_message_sender(*t.net);
        const HostMsgSender feature = control.writer.messages();
        // About a megabyte, far more than one flight of packets, so that much
        // of it is still unsent when the writer has taken the last message.
        std::vector<proto::HostMsg> sent{hm::StreamSize{1920, 1080, 0}};
        for (int i = 0; i < 4000; ++i) sent.emplace_back(hm::Notice{fmt::format("ileti {} {:x>240}", i, "")});
        for (const proto::HostMsg& m : sent) feature.send(m);

        auto draining = control.writer.drain(10s);
        const net::DrainEnd drained = co_await std::move(draining);
        EXPECT_EQ(drained, net::DrainEnd::delivered);
        t.net->host.close(0, "");

        std::vector<proto::HostMsg> received;
        for (std::size_t i = 0; i < sent.size(); ++i) {
            received.push_back(checked(co_await proto::read_host_msg(control.viewer.recv)));
        }
        EXPECT_EQ(received, sent);
        const bool orderly = co_await ends_in_order(control.viewer.recv);
        EXPECT_TRUE(orderly);
    });
}

TEST_F(VideoStreamTest, MessageSenderStopsAtAFailedWriteAndDropsLaterMessages) {
    run([](VideoStreamTest& t) -> rt::awaitable<void> {
        ControlStream control = co_await start_message_sender(*t.net);
        const HostMsgSender messages = control.writer.messages();
        checked(co_await control.viewer.recv.stop(9));

        // Messages keep coming while the writer finds out that nobody reads;
        // once it stopped, sending finds its receiving end gone.
        auto writer_gone = eventually_async([&] { return !messages.send(hm::Notice{"boşuna"}); });
        const bool ended = co_await std::move(writer_gone);
        EXPECT_TRUE(ended);
        auto draining = control.writer.drain(10s);
        const net::DrainEnd drained = co_await std::move(draining);
        EXPECT_EQ(drained, net::DrainEnd::cut_short);
    });
}

TEST_F(VideoStreamTest, FramesGoOutNumberedOnAKindOneStreamAndARestartBeginsAtOne) {
    run([](VideoStreamTest& t) -> rt::awaitable<void> {
        const std::vector<platform::MonitorInfo> monitors{monitor(0, 1920, 1080), monitor(3, 1280, 1024)};
        const std::vector<capture::EncodedFrame> first{picture(1, true), picture(2, false), picture(3, false)};
        t.screen.script->describe("test encoder", {1280, 1024});
        for (const auto& f : first) t.screen.script->queue(f);

        co_await start_video(
            {.display = 3, .max_fps = 60, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false},
            t.session(monitors), t.slot);
        const std::shared_ptr<VideoFlowState> flow = t.slot.flow();
        EXPECT_NE(flow, nullptr);
        if (!flow) co_return;
        EXPECT_EQ(flow->bitrate.load(), 5'000'000u);
        EXPECT_EQ(t.display->get().index, 3);
        const auto command = t.to_input.second.try_recv();
        EXPECT_TRUE(command && std::holds_alternative<input_command::ReleaseAll>(*command));
        EXPECT_THAT(t.queued(), ElementsAre(proto::HostMsg(hm::StreamSize{1280, 1024, 3}),
                                            proto::HostMsg(hm::Notice{"Kodlayıcı: test encoder"})));

        auto stream = checked(co_await t.net->viewer.accept_uni());
        const std::uint8_t kind = co_await kind_of(stream);
        EXPECT_EQ(kind, 1u);
        for (std::uint64_t seq = 1; seq <= first.size(); ++seq) {
            const proto::VideoFrame got = checked(co_await proto::read_video_frame(stream));
            const capture::EncodedFrame& want = first[seq - 1];
            EXPECT_EQ(got.header, (proto::VideoHeader{.seq = seq,
                                                      .width = want.width,
                                                      .height = want.height,
                                                      .keyframe = want.keyframe,
                                                      .pts_us = want.pts_us,
                                                      .encode_us = want.encode_us,
                                                      .codec = proto::VideoCodec::H264}));
            EXPECT_EQ(got.picture, want.data);
        }
        EXPECT_EQ(flow->sent_seq.load(), 3u);
        // The rate timer runs: on loopback a round trip takes far less than
        // one frame at 60 frames per second.
        auto timer_ticked = eventually_async([&] { return flow->in_flight_limit.load() == 3; });
        EXPECT_TRUE(co_await std::move(timer_ticked));

        // The viewer changes its settings: the running stream stops, and the
        // new one, on the first display, counts from 1 again.
        t.screen.script->describe("test encoder", {1920, 1080});
        co_await start_video(
            {.display = 9, .max_fps = 30, .quality = proto::Quality::Speed, .max_width = 0, .show_cursor = false},
            t.session(monitors), t.slot);
        EXPECT_TRUE(flow->stop.load());
        // Both capture threads share the script: the next picture must go to
        // the new one.
        auto old_thread_gone = eventually_async([] { return threads_named("norvale-capture") == 1; });
        EXPECT_TRUE(co_await std::move(old_thread_gone));
        t.screen.script->queue(picture(4, true));
        EXPECT_EQ(t.slot.flow()->bitrate.load(), 1'500'000u);
        EXPECT_THAT(t.queued(), ElementsAre(proto::HostMsg(hm::StreamSize{1920, 1080, 0}),
                                            proto::HostMsg(hm::Notice{"Kodlayıcı: test encoder"})));
        auto restarted = checked(co_await t.net->viewer.accept_uni());
        const std::uint8_t restarted_kind = co_await kind_of(restarted);
        EXPECT_EQ(restarted_kind, 1u);
        const proto::VideoFrame restarted_first = checked(co_await proto::read_video_frame(restarted));
        EXPECT_EQ(restarted_first.header.seq, 1u);
        const Result<proto::VideoFrame> after_stop = co_await proto::read_video_frame(stream);
        EXPECT_FALSE(after_stop.has_value());  // the old stream is over
    });
}

TEST_F(VideoStreamTest, FailedStartsAreToldToTheViewerAndLeaveNoVideo) {
    struct Case {
        std::string name;
        std::vector<platform::MonitorInfo> monitors;
        std::optional<std::string> start_failure;
        bool connection_closed;
        std::string notice;
    };
    const std::vector<Case> cases{
        {"no display", {}, std::nullopt, false, "Ekran paylaşılamıyor: paylaşılacak ekran yok"},
        {"capturer", {monitor(0, 800, 600)}, "ekran açılamadı", false, "Ekran paylaşılamıyor: ekran açılamadı"},
        {"connection", {monitor(0, 800, 600)}, std::nullopt, true, "Ekran paylaşılamıyor: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&c](VideoStreamTest& t) -> rt::awaitable<void> {
            if (c.start_failure) t.screen.fail_next_start(*c.start_failure);
            if (c.connection_closed) t.net->host.close(0, "bitti");
            co_await start_video(
                {.display = 0, .max_fps = 30, .quality = proto::Quality::Speed, .max_width = 0, .show_cursor = false},
                t.session(c.monitors), t.slot);
            EXPECT_EQ(t.slot.flow(), nullptr);
            const std::vector<proto::HostMsg> told = t.queued();
            EXPECT_FALSE(told.empty());
            if (told.empty()) co_return;
            EXPECT_THAT(std::get<hm::Notice>(told.back()).text, ::testing::StartsWith(c.notice));
        });
        // `run` also saw the capture thread end, though no picture came.
    }
}

TEST_F(VideoStreamTest, AViewerThatStopsTheStreamEndsTheSenderAndTheCaptureThread) {
    run([](VideoStreamTest& t) -> rt::awaitable<void> {
        t.screen.script->queue(picture(1, true));
        VideoSession session = t.session({monitor(0, 1280, 1024)});
        co_await start_video(
            {.display = 0, .max_fps = 30, .quality = proto::Quality::Speed, .max_width = 0, .show_cursor = false},
            std::move(session), t.slot);
        const std::shared_ptr<VideoFlowState> flow = t.slot.flow();
        EXPECT_NE(flow, nullptr);
        if (!flow) co_return;
        auto stream = checked(co_await t.net->viewer.accept_uni());
        const std::uint8_t kind = co_await kind_of(stream);
        EXPECT_EQ(kind, 1u);
        checked(co_await proto::read_video_frame(stream));
        checked(co_await stream.stop(0));

        // Pictures keep changing until a write fails; then the sender marks
        // the stream stopped and the capture thread ends at its next pass.
        auto sender_gone = eventually_async([&] {
            t.screen.script->queue(picture(2, false));
            return flow->stop.load();
        });
        EXPECT_TRUE(co_await std::move(sender_gone));
        auto capture_gone = eventually_async([] { return threads_named("norvale-capture") == 0; });
        EXPECT_TRUE(co_await std::move(capture_gone));
        EXPECT_EQ(t.slot.flow(), flow);  // the slot still names it until the next start

        // The rate timer ended with its sender: two of its periods later the
        // record is as left here.
        flow->in_flight_limit = 99;
        co_await rt::sleep(2 * rate_timer_period + 100ms);
        EXPECT_EQ(flow->in_flight_limit.load(), 99u);
    });
}

}  // namespace
}  // namespace norvale::host
