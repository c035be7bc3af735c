// The viewer's video path over real QUIC on 127.0.0.1: the host's own video
// stream or hand-written streams in, the decode thread's pictures and
// messages out.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/big_endian.hpp"
#include "core/capture/video_decoder.hpp"
#include "core/capture/video_encoder.hpp"
#include "core/host/video_flow.hpp"
#include "core/host/video_stream.hpp"
#include "core/viewer/features.hpp"
#include "core/viewer/stream_acceptor.hpp"
#include "core/viewer/tests/encoded_pictures.hpp"
#include "core/viewer/video.hpp"
#include "core/yuv/convert.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "rt/oneshot.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/scripted_screen.hpp"

namespace norvale::viewer {
namespace {

using namespace std::chrono_literals;
namespace vm = proto::viewer_msg;

using testing::broken;
using testing::checked;
using testing::encode_pictures;
using testing::Encoded;
using testing::picture_height;
using testing::picture_width;

// The viewer's video path on one runtime: the acceptor on the viewer's
// connection, the decode thread, and what it says to the host.
class ViewerVideoTest : public ::testing::Test {
public:
    void run(std::function<rt::awaitable<void>(ViewerVideoTest&)> test) {
        // Every run, also each case of a table, starts afresh.
        to_host = rt::mpsc::unbounded<proto::ViewerMsg>();
        counters = std::make_shared<VideoCounters>();
        shared = std::make_shared<ViewerShared>();
        repaints = std::make_shared<std::atomic<int>>(0);
        decoder_gone.reset();
        {
            rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
            const Result<void> outcome = runtime.block_on(wrap(std::move(test), *this));
            EXPECT_TRUE(outcome.has_value()) << outcome.error().full_text();
        }
    }

    static rt::awaitable<void> wrap(std::function<rt::awaitable<void>(ViewerVideoTest&)> test, ViewerVideoTest& self) {
        self.net.emplace(checked(co_await testing::connect_quic_loopback()));
        co_await test(self);
        self.slot.stop();
        // The viewer's end closes: the acceptor and the readers end, and with
        // them the decode thread.
        self.net->viewer.close(0, "bye");
        // Waited for by its own end, not by its thread name: its picture
        // conversions can grow oneTBB's shared worker pool, and workers
        // started from the decode thread carry its name and outlive it.
        if (self.decoder_gone) {
            auto gone = self.decoder_gone->recv();
            const auto ended = co_await rt::timeout(10s, std::move(gone));
            EXPECT_TRUE(ended.has_value() && !ended->has_value()) << "the decode thread has not ended";
        }
        self.net.reset();
    }

    // Starts the decode thread and the acceptor on the viewer's connection.
    rt::awaitable<void> start_viewer_side() {
        auto [frames, frame_receiver] = rt::mpsc::unbounded<ReceivedFrame>();
        // The repaint callback goes with the decode thread's return; the
        // sender it holds, never used, then tells `decoder_gone`.
        auto [decoder_alive, gone] = rt::oneshot::channel<std::monostate>();
        decoder_gone.emplace(std::move(gone));
        start_decode_thread(std::move(frame_receiver), to_host.first, counters, shared,
                            [calls = repaints, alive = std::make_shared<rt::oneshot::Sender<std::monostate>>(
                                                   std::move(decoder_alive))] { ++*calls; });
        const auto executor = co_await rt::asio::this_coro::executor;
        // The base features: streams other than video are dropped.
        auto [events, no_window] = rt::mpsc::unbounded<ViewerEvent>();
        auto features = std::make_shared<SessionFeatures>(SessionContext{.connection = net->viewer,
                                                                         .messages = to_host.first,
                                                                         .sink = {std::move(events), nullptr},
                                                                         .file_log = nullptr,
                                                                         .paste_failed = nullptr,
                                                                         .audio_level = 1.0F});
        auto acceptor = viewer_stream_acceptor(net->viewer, std::move(frames), counters, std::move(features));
        (void)rt::spawn(executor, std::move(acceptor));
        // The acceptor holds the last frame sender; it ends with the connection.
        { const ViewerMsgSender mine = std::move(to_host.first); }
    }

    // The host's view of the messages until `done` holds, acknowledgements
    // fed to `flow` as the host's receive loop would.
    rt::awaitable<std::vector<proto::ViewerMsg>> messages_until(
        std::function<bool(const std::vector<proto::ViewerMsg>&)> done,
        std::shared_ptr<host::VideoFlowState> flow = nullptr) {
        std::vector<proto::ViewerMsg> got;
        while (!done(got)) {
            auto next = to_host.second.recv();
            auto message = co_await rt::timeout(10s, std::move(next));
            if (!message || !*message) {
                throw std::runtime_error(fmt::format("the decode thread went silent after {} messages", got.size()));
            }
            if (const auto* ack = std::get_if<vm::FrameAck>(&**message); ack && flow) {
                host::note_frame_ack(*flow, ack->frame);
            }
            got.push_back(std::move(**message));
        }
        co_return got;
    }

    static std::function<bool(const std::vector<proto::ViewerMsg>&)> acked(std::uint64_t seq) {
        return [seq](const std::vector<proto::ViewerMsg>& got) {
            return !got.empty() && std::holds_alternative<vm::FrameAck>(got.back()) &&
                   std::get<vm::FrameAck>(got.back()).frame == seq;
        };
    }

    std::optional<testing::QuicLoopback> net;
    std::pair<ViewerMsgSender, rt::mpsc::Receiver<proto::ViewerMsg>> to_host = rt::mpsc::unbounded<proto::ViewerMsg>();
    std::shared_ptr<VideoCounters> counters = std::make_shared<VideoCounters>();
    std::shared_ptr<ViewerShared> shared = std::make_shared<ViewerShared>();
    std::shared_ptr<std::atomic<int>> repaints = std::make_shared<std::atomic<int>>(0);
    // Closed once the decode thread of this run has returned.
    std::optional<rt::oneshot::Receiver<std::monostate>> decoder_gone;
    testing::ScriptedScreen screen;
    host::VideoSlot slot;
};

std::vector<std::uint64_t> acked_frames(const std::vector<proto::ViewerMsg>& messages) {
    std::vector<std::uint64_t> frames;
    for (const auto& m : messages) {
        if (const auto* ack = std::get_if<vm::FrameAck>(&m)) frames.push_back(ack->frame);
    }
    return frames;
}

TEST_F(ViewerVideoTest, TheHostsVideoIsDecodedPublishedAndEveryFrameAcknowledgedOnce) {
    run([](ViewerVideoTest& t) -> rt::awaitable<void> {
        const std::vector<Encoded> pictures = encode_pictures(5, {1});
        t.screen.script->describe("test encoder", {picture_width, picture_height});
        std::uint64_t picture_bytes = 0;
        for (const Encoded& p : pictures) {
            t.screen.script->queue(p.frame);
            picture_bytes += p.frame.data.size();
        }
        co_await t.start_viewer_side();
        EXPECT_EQ(t.shared->frame_seq(), 0u);
        EXPECT_FALSE(t.shared->copy_picture());

        auto to_viewer = rt::mpsc::unbounded<proto::HostMsg>();
        const platform::MonitorInfo display{.label = "Ekran",
                                            .id = 1,
                                            .left = 0,
                                            .top = 0,
                                            .width = picture_width,
                                            .height = picture_height,
                                            .index = 0,
                                            .width_px = picture_width,
                                            .height_px = picture_height,
                                            .primary = true};
        const proto::VideoSettings settings{
            .display = 0, .max_fps = 60, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false};
        host::VideoSession session{.connection = t.net->host,
                                   .monitors = std::vector<platform::MonitorInfo>{display},
                                   .current_display = std::make_shared<host::CurrentDisplay>(display),
                                   .messages = to_viewer.first,
                                   .events = rt::mpsc::unbounded<host::HostEvent>().first,
                                   .input = rt::mpsc::unbounded<host::InputCommand>().first,
                                   .capture_source = t.screen.source()};
        co_await host::start_video(settings, std::move(session), t.slot);
        const auto flow = t.slot.flow();
        EXPECT_NE(flow, nullptr);
        if (!flow) co_return;

        const auto messages = co_await t.messages_until(acked(pictures.size()), flow);
        EXPECT_EQ(acked_frames(messages), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
        EXPECT_EQ(messages.size(), pictures.size());  // no key-frame request
        EXPECT_EQ(flow->acked_seq.load(), pictures.size());

        const auto picture = t.shared->copy_picture();
        EXPECT_TRUE(picture);
        if (!picture) co_return;
        EXPECT_EQ(picture->seq, 5u);
        EXPECT_EQ(picture->width, picture_width);
        EXPECT_EQ(picture->height, picture_height);
        EXPECT_TRUE(picture->texels == pictures.back().shown);
        EXPECT_EQ(t.counters->video_bytes.load(), picture_bytes);
        EXPECT_EQ(t.counters->frames_decoded.load(), pictures.size());
        // A backlog shows only its newest picture, so fewer may be published.
        EXPECT_GE(t.shared->frame_seq(), 1u);
        EXPECT_EQ(*t.repaints, int(t.shared->frame_seq()));
    });
}

TEST_F(ViewerVideoTest, ADecodeErrorAsksOnceForAKeyFrameAndSkipsToIt) {
    struct Case {
        std::string name;
        std::set<unsigned> corrupt;
        std::vector<std::string> told;  // what the host hears: "ack N", "ack N 0µs" or "key"
        std::uint64_t decoded;
    };
    const std::vector<Case> cases{
        {"no broken frame", {}, {"ack 1", "ack 2", "ack 3", "ack 4", "ack 5", "ack 6", "ack 7", "ack 8"}, 8},
        {"one broken frame",
         {3},
         {"ack 1", "ack 2", "key", "ack 3", "ack 4 0µs", "ack 5", "ack 6", "ack 7", "ack 8"},
         6},
        {"the key frame after it broken too",
         {3, 5},
         {"ack 1", "ack 2", "key", "ack 3", "ack 4 0µs", "key", "ack 5", "ack 6 0µs", "ack 7", "ack 8"},
         4},
    };
    const std::vector<Encoded> pictures = encode_pictures(8, {1, 5, 7});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&](ViewerVideoTest& t) -> rt::awaitable<void> {
            co_await t.start_viewer_side();
            auto stream = checked(co_await t.net->host.open_uni());
            const std::array<std::uint8_t, 1> kind{1};
            checked(co_await stream.write_all(kind));
            for (std::uint64_t seq = 1; seq <= pictures.size(); ++seq) {
                const capture::EncodedFrame& f = pictures[seq - 1].frame;
                const proto::Bytes data = c.corrupt.contains(unsigned(seq)) ? broken(f.data) : f.data;
                checked(co_await proto::write_video_frame(
                    stream, {.seq = seq, .width = f.width, .height = f.height, .keyframe = f.keyframe}, data));
            }
            const auto messages = co_await t.messages_until(acked(pictures.size()));
            std::vector<std::string> told;
            for (const auto& m : messages) {
                if (std::holds_alternative<vm::KeyframeRequest>(m)) {
                    told.push_back("key");
                } else {
                    const auto& ack = std::get<vm::FrameAck>(m);
                    const bool skipped = ack.handling_us == 0 && (ack.frame == 4 || ack.frame == 6);
                    told.push_back("ack " + std::to_string(ack.frame) + (skipped ? " 0µs" : ""));
                }
            }
            EXPECT_EQ(told, c.told) << c.name;
            EXPECT_EQ(t.counters->frames_decoded.load(), c.decoded) << c.name;
            // The pictures recover: the last one is shown as it was sent.
            const auto picture = t.shared->copy_picture();
            EXPECT_TRUE(picture);
            if (!picture) co_return;
            EXPECT_EQ(picture->seq, 8u);
            EXPECT_TRUE(picture->texels == pictures.back().shown) << c.name;
        });
    }
}

TEST_F(ViewerVideoTest, ABacklogIsDecodedWholeButOnlyItsNewestPictureShown) {
    const std::vector<Encoded> pictures = encode_pictures(3, {1});
    auto [frames, waiting] = rt::mpsc::unbounded<ReceivedFrame>();
    for (std::uint64_t seq = 1; seq <= pictures.size(); ++seq) {
        const capture::EncodedFrame& f = pictures[seq - 1].frame;
        frames.send(
            {.header = {.seq = seq, .width = f.width, .height = f.height, .keyframe = f.keyframe}, .data = f.data});
    }
    { const FrameSender last = std::move(frames); }
    // Returns once the closed channel is drained.
    decode_thread(std::move(waiting), to_host.first, counters, shared, [calls = repaints] { ++*calls; });

    std::vector<proto::ViewerMsg> told;
    while (auto m = to_host.second.try_recv()) told.push_back(std::move(*m));
    EXPECT_EQ(acked_frames(told), (std::vector<std::uint64_t>{1, 2, 3}));
    EXPECT_EQ(told.size(), 3u);
    EXPECT_EQ(counters->frames_decoded.load(), 3u);
    EXPECT_EQ(shared->frame_seq(), 1u);
    EXPECT_EQ(*repaints, 1);
    const auto picture = shared->copy_picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->seq, 3u);
    EXPECT_TRUE(picture->texels == pictures.back().shown);
}

// One frame's bytes as they go on the stream, with its lengths as given.
proto::Bytes raw_frame(std::uint32_t header_length, const proto::Bytes& header, std::uint32_t data_length,
                       std::size_t data_bytes) {
    proto::Bytes out(4 + header.size() + 4 + data_bytes, 0x42);
    big_endian::store32(std::span(out).first<4>(), header_length);
    std::copy(header.begin(), header.end(), out.begin() + 4);
    big_endian::store32(std::span(out).subspan(4 + header.size()).first<4>(), data_length);
    return out;
}

// Opens a unidirectional stream, writes `bytes` on it and finishes it.
rt::awaitable<Result<void>> send_whole_stream(quic::Connection connection, proto::Bytes bytes) {
    auto stream = co_await connection.open_uni();
    if (!stream) co_return std::unexpected(stream.error());
    auto written = co_await stream->write_all(bytes);
    if (!written) co_return std::unexpected(Error(written.error()));
    co_return co_await stream->finish();
}

TEST_F(ViewerVideoTest, TheStreamReaderRefusesOversizedAndMalformedFrames) {
    const proto::VideoHeader header{.seq = 1, .width = 8, .height = 8, .keyframe = false};
    const proto::Bytes plain = proto::encode_message(header);
    proto::Bytes padded = plain;
    padded.resize(4096, 0);  // bytes after the header within its length are ignored
    // The keyframe flag is the byte where a key frame's header differs.
    proto::Bytes bad_flag = plain;
    const proto::Bytes as_key =
        proto::encode_message(proto::VideoHeader{.seq = 1, .width = 8, .height = 8, .keyframe = true});
    for (std::size_t i = 0; i < bad_flag.size(); ++i) {
        if (bad_flag[i] != as_key[i]) bad_flag[i] = 2;
    }
    proto::Bytes bad_codec = plain;
    bad_codec.back() = 1;  // the codec is the last field; H.264 is the only one

    struct Case {
        std::string name;
        proto::Bytes bytes;
        std::optional<std::uint32_t> read_length;  // the picture length of a frame that is read
        std::optional<std::string> error;          // the text that ends the reader; nothing: any decoding error
    };
    const std::vector<Case> cases{
        {"header of 4096 bytes", raw_frame(4096, padded, 3, 3), 3, std::nullopt},
        {"header of 4097 bytes", raw_frame(4097, padded, 3, 3), std::nullopt, "geçersiz video başlığı"},
        {"picture of 64 MiB", raw_frame(plain.size(), plain, 0x4000000, 0x4000000), 0x4000000, std::nullopt},
        {"picture above 64 MiB", raw_frame(plain.size(), plain, 0x4000001, 0), std::nullopt, "video karesi çok büyük"},
        {"keyframe flag 2", raw_frame(bad_flag.size(), bad_flag, 3, 3), std::nullopt, std::nullopt},
        {"unknown codec", raw_frame(bad_codec.size(), bad_codec, 3, 3), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run([&](ViewerVideoTest& t) -> rt::awaitable<void> {
            // Written while the reader reads: a large frame does not fit in
            // the stream's window.
            const auto executor = co_await rt::asio::this_coro::executor;
            auto writing = send_whole_stream(t.net->host, c.bytes);
            (void)rt::spawn(executor, std::move(writing));
            auto receiving = checked(co_await t.net->viewer.accept_uni());
            auto [frames, received] = rt::mpsc::unbounded<ReceivedFrame>();
            const Result<void> ended = co_await viewer_video_stream(std::move(receiving), frames, t.counters);
            EXPECT_FALSE(ended.has_value());
            if (ended.has_value()) co_return;
            if (c.error) {
                EXPECT_EQ(ended.error().full_text(), *c.error);
            }
            if (c.read_length) {
                // Read, and then the stream's clean end stops the reader.
                const auto frame = received.try_recv();
                EXPECT_TRUE(frame.has_value());
                if (frame) {
                    EXPECT_EQ(frame->header, header);
                    EXPECT_EQ(frame->data.size(), *c.read_length);
                }
                EXPECT_EQ(t.counters->video_bytes.load(), *c.read_length);
            } else {
                EXPECT_FALSE(received.try_recv().has_value());
                EXPECT_NE(ended.error().full_text(), "");
            }
        });
    }
}

}  // namespace
}  // namespace norvale::viewer
