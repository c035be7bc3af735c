// The session's video and input against a private X server: the real
// capturer's pictures reach a viewer over QUIC and decode, and the viewer's
// pointer input moves the X pointer on the display being shown.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "core/capture/video_decoder.hpp"
#include "core/host/video_stream.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;

constexpr int screen_width = 1280, screen_height = 720;

// The X pointer's position on the root window.
std::pair<int, int> pointer_position() {
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    xcb_query_pointer_reply_t* reply = xcb_query_pointer_reply(c, xcb_query_pointer(c, screen->root), nullptr);
    std::pair<int, int> at{-1, -1};
    if (reply != nullptr) at = {reply->root_x, reply->root_y};
    free(reply);
    xcb_disconnect(c);
    return at;
}

struct Seen {
    std::uint8_t kind = 0;
    proto::VideoHeader header;
    unsigned decoded_width = 0;
    unsigned decoded_height = 0;
    std::uint8_t luma_in_field = 0;  // inside the painted white field
    std::uint8_t luma_outside = 0;
};

rt::awaitable<Result<Seen>> watch_video(VideoSession session, VideoSlot& slot, quic::Connection viewer) {
    co_await start_video(
        {.display = 0, .max_fps = 30, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false},
        std::move(session), slot);
    auto stream = co_await viewer.accept_uni();
    if (!stream) co_return std::unexpected(stream.error());
    Seen seen;
    std::array<std::uint8_t, 1> kind{};
    if (auto read = co_await stream->read_exact(kind); !read) co_return std::unexpected(read.error());
    seen.kind = kind[0];
    auto frame = co_await proto::read_video_frame(*stream);
    if (!frame) co_return std::unexpected(frame.error());
    seen.header = frame->header;
    auto decoder = capture::VideoDecoder::create();
    if (!decoder) co_return std::unexpected(decoder.error());
    auto picture = decoder->decode(frame->picture);
    if (!picture) co_return std::unexpected(picture.error());
    if (!*picture) co_return fail("no picture from a key frame");
    const capture::DecodedPicture& p = **picture;
    seen.decoded_width = p.width;
    seen.decoded_height = p.height;
    seen.luma_in_field = p.y[std::size_t(100) * p.y_stride + 100];
    seen.luma_outside = p.y[std::size_t(600) * p.y_stride + 1000];
    co_return seen;
}

TEST(HostXvfbTest, RealCaptureReachesTheViewerAndInputMovesTheXPointer) {
    const testing::XvfbServer x("1280x720x24");
    ASSERT_TRUE(x.running());
    testing::ScreenPainter painter(0x000000);
    const xcb_rectangle_t field{50, 50, 200, 150};
    painter.fill(0xFFFFFF, {&field, 1});
    painter.sync();
    const std::vector<platform::MonitorInfo> monitors = platform::list_monitors();
    ASSERT_EQ(monitors.size(), 1u);

    auto display = std::make_shared<CurrentDisplay>(monitors[0]);
    auto [messages, inbox] = rt::mpsc::unbounded<proto::HostMsg>();
    const InputSender input = spawn_input_thread(display, messages);
    {
        rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        VideoSlot slot;
        auto net = runtime.block_on(testing::connect_quic_loopback());
        ASSERT_TRUE(net) << net.error().full_text();
        VideoSession session{.connection = net->host,
                             .monitors = monitors,
                             .current_display = display,
                             .messages = messages,
                             .events = rt::mpsc::unbounded<HostEvent>().first,
                             .input = input,
                             .capture_source = {}};
        const Result<Seen> seen = runtime.block_on(watch_video(std::move(session), slot, net->viewer));
        ASSERT_TRUE(seen) << seen.error().full_text();
        EXPECT_EQ(seen->kind, 1u);
        EXPECT_EQ(seen->header.seq, 1u);
        EXPECT_TRUE(seen->header.keyframe);
        EXPECT_EQ(std::tie(seen->header.width, seen->header.height), std::make_tuple(1280u, 720u));
        EXPECT_EQ(std::tie(seen->decoded_width, seen->decoded_height), std::make_tuple(1280u, 720u));
        EXPECT_GT(seen->luma_in_field, 200);
        EXPECT_LT(seen->luma_outside, 40);
        slot.stop();
    }

    input.send(input_command::Event{proto::input::PointerMove{0.25f, 0.5f}});
    EXPECT_TRUE(testing::eventually([] {
        return pointer_position() == std::pair{screen_width / 4, screen_height / 2};
    })) << pointer_position().first
        << "," << pointer_position().second;
    EXPECT_TRUE(testing::eventually([] { return testing::threads_named("norvale-capture") == 0; }));
}

}  // namespace
}  // namespace norvale::host
