// Session audio end to end over a real QUIC connection on 127.0.0.1, with a
// PulseAudio server of its own for each side: a tone played into the host's
// sink is captured from its monitor, encoded, sent as datagrams, decoded and
// played into the viewer's sink, whose monitor the test listens to; the
// packets pass a UDP forwarder that can lose some of them.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/session_audio.hpp"
#include "core/audio/tests/sound_check.hpp"
#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "proto/streams.hpp"
#include "rt/runtime.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;
using norvale::testing::PulseServer;
using udp = rt::asio::ip::udp;
using platform::linux_audio::pulse_audio_devices;
using testing::heard_tone;
using testing::SinkListener;
using testing::TonePlayer;

// The sequence numbers of the audio datagrams a side received.
struct Sequences {
    std::mutex mutex;
    std::vector<std::uint32_t> seen;
    std::vector<std::uint32_t> taken() {
        const std::lock_guard lock(mutex);
        return seen;
    }
};

// The viewer's datagram task, recording the sequence numbers it sees.
rt::awaitable<void> recorded_datagrams(quic::Connection connection, std::shared_ptr<SessionAudio> audio,
                                       std::shared_ptr<Sequences> sequences) {
    for (;;) {
        auto reading = connection.read_datagram();
        const auto datagram = co_await std::move(reading);
        if (!datagram) co_return;
        if (const auto header = proto::decode_audio_datagram(*datagram)) {
            const std::lock_guard lock(sequences->mutex);
            sequences->seen.push_back(header->sequence);
        }
        (void)audio->on_audio_datagram(*datagram);
    }
}

// A UDP forwarder between viewer and host that, while `lossy` is set, drops
// every tenth packet from the host that is large enough to carry sound (a
// bare acknowledgement is not).
rt::awaitable<void> forward(udp::socket socket, udp::endpoint host, std::shared_ptr<std::atomic<bool>> lossy) {
    std::vector<std::uint8_t> buffer(65536);
    udp::endpoint from;
    udp::endpoint viewer;
    std::uint64_t from_host = 0;
    constexpr std::size_t carries_sound = 100;
    for (;;) {
        const std::size_t length =
            co_await socket.async_receive_from(rt::asio::buffer(buffer), from, rt::asio::use_awaitable);
        const auto packet = rt::asio::buffer(buffer.data(), length);
        if (from != host) {
            viewer = from;
            co_await socket.async_send_to(packet, host, rt::asio::use_awaitable);
        } else if (viewer.port() != 0 && !(lossy->load() && length > carries_sound && ++from_host % 10 == 0)) {
            co_await socket.async_send_to(packet, viewer, rt::asio::use_awaitable);
        }
    }
}

// What the viewer side heard of the host's tone.
struct ToneRun {
    double frequency = 0;                  // at the viewer's sink, once the tone came
    bool still_playing = false;            // the tone again two seconds later
    std::vector<std::uint32_t> sequences;  // of the datagrams the viewer received
};

// The road to the host through a forwarder, a task of `tasks`, that loses
// packets while `losing` is set.
norvale::testing::LoopbackRoute through_forwarder(rt::TaskGroup& tasks, rt::Executor executor,
                                                  std::shared_ptr<std::atomic<bool>> losing) {
    return [&tasks, executor, losing = std::move(losing)](udp::endpoint host_address) {
        udp::socket socket(executor, udp::endpoint(rt::asio::ip::make_address_v4("127.0.0.1"), 0));
        const udp::endpoint address = socket.local_endpoint();
        tasks.spawn(forward(std::move(socket), host_address, losing));
        return address;
    };
}

// Waits for the tone, then listens again two seconds later: playback goes
// on and no thread has ended. The listener is borrowed for the call.
rt::awaitable<ToneRun> hear_tone(SinkListener& listener, std::shared_ptr<Sequences> sequences) {
    ToneRun run;
    auto hearing = heard_tone(listener, 15s);
    run.frequency = co_await std::move(hearing);
    listener.forget();
    co_await rt::sleep(2s);
    auto again = heard_tone(listener, 3s);
    const double later = co_await std::move(again);
    run.still_playing = std::abs(later - 1000) < 20;
    run.sequences = sequences->taken();
    co_return run;
}

// Runs host and viewer audio over loopback with the tone on the host's
// sink, through a forwarder that loses every tenth packet from the host
// once the sound flows when `lossy_link`.
rt::awaitable<Result<ToneRun>> tone_through_forwarder(std::string host, std::string viewer, bool lossy_link) {
    const auto executor = co_await rt::asio::this_coro::executor;
    rt::TaskGroup tasks(executor);
    auto losing = std::make_shared<std::atomic<bool>>(false);
    auto connecting = norvale::testing::connect_quic_loopback(std::nullopt, through_forwarder(tasks, executor, losing));
    auto loop = co_await std::move(connecting);
    if (!loop) co_return std::unexpected(loop.error());
    const TonePlayer tone(host);
    SinkListener listener(viewer);
    if (!tone.playing() || !listener.listening()) co_return fail("the test's own streams did not open");
    auto host_audio = SessionAudio::create(loop->host, pulse_audio_devices(host));
    auto viewer_audio = SessionAudio::create(loop->viewer, pulse_audio_devices(viewer));
    auto sequences = std::make_shared<Sequences>();
    tasks.spawn(recorded_datagrams(loop->viewer, viewer_audio, sequences));
    auto starting = rt::run_blocking([host_audio] { return host_audio->set_system_audio_send(true); });
    const Result<void> started = co_await std::move(starting);
    if (!started) co_return std::unexpected(started.error());
    losing->store(lossy_link);

    auto hearing = hear_tone(listener, sequences);
    ToneRun run = co_await std::move(hearing);
    (void)host_audio->set_system_audio_send(false);
    viewer_audio->set_audio_playback(false);
    co_await rt::sleep(300ms);  // the encoder and decoder threads end
    co_await tasks.close();
    co_return run;
}

class SessionAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host_server.running() || !viewer_server.running()) GTEST_SKIP() << "pulseaudio could not be started";
    }

    ToneRun run_tone(bool lossy) {
        rt::Runtime runtime;
        auto outcome = runtime.block_on(tone_through_forwarder(host_server.address(), viewer_server.address(), lossy));
        EXPECT_TRUE(outcome.has_value()) << outcome.error().full_text();
        return outcome.value_or(ToneRun{});
    }

    PulseServer host_server{{"module-null-sink sink_name=host_out"}};
    PulseServer viewer_server{{"module-null-sink sink_name=viewer_out"}};
};

TEST_F(SessionAudioTest, TheHostsToneIsHeardAtTheViewerWithoutGaps) {
    const ToneRun run = run_tone(false);
    EXPECT_NEAR(run.frequency, 1000.0, 20.0);
    EXPECT_TRUE(run.still_playing);
    ASSERT_GT(run.sequences.size(), 50U);
    EXPECT_EQ(run.sequences.front(), 1U);
    for (std::size_t i = 1; i < run.sequences.size(); ++i) {
        ASSERT_EQ(run.sequences[i], run.sequences[i - 1] + 1) << i;
    }
}

TEST_F(SessionAudioTest, PlaybackGoesOnThroughTenPercentLoss) {
    const ToneRun run = run_tone(true);
    EXPECT_NEAR(run.frequency, 1000.0, 20.0);
    EXPECT_TRUE(run.still_playing) << "concealment keeps the tone and every thread runs";
    ASSERT_GT(run.sequences.size(), 100U);
    const std::size_t sent = run.sequences.back() - run.sequences.front() + 1;
    EXPECT_GT(sent - run.sequences.size(), sent / 20) << "the forwarder lost datagrams";
}

// Datagrams that are not audio are refused before anything is touched.
TEST(SessionAudioDatagrams, MalformedDatagramsAreNotAudio) {
    const auto audio = SessionAudio::create(quic::Connection{}, nullptr);
    const std::vector<std::vector<std::uint8_t>> refused = {
        std::vector<std::uint8_t>(10, 1),  {2, 1, 2, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 3, 2, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0}, {1, 1, 3, 0, 0, 0, 1, 0, 0, 0, 0},
    };
    for (const auto& datagram : refused) EXPECT_FALSE(audio->on_audio_datagram(datagram));
    audio->set_audio_playback(false);
    const std::vector<std::uint8_t> empty_packet = {1, 2, 1, 0, 0, 0, 1, 0, 0, 0, 0};
    EXPECT_TRUE(audio->on_audio_datagram(empty_packet)) << "audio, dropped while playback is off";
    EXPECT_FALSE(audio->playback_open());
}

TEST(SessionAudioDatagrams, VolumeIsKeptWithinItsRange) {
    const auto audio = SessionAudio::create(quic::Connection{}, nullptr);
    for (const auto& [asked, kept] : {std::pair{2.0F, 1.5F}, {-1.0F, 0.0F}, {0.7F, 0.7F}}) {
        audio->set_audio_volume(asked);
        EXPECT_EQ(audio->volume(), kept);
    }
}

}  // namespace
}  // namespace norvale::audio
