// Session audio end to end over a real QUIC connection on 127.0.0.1, with a
// PulseAudio server of its own for each side: a tone played into the host's
// sink is captured from its monitor, encoded, sent as datagrams, decoded and
// played into the viewer's sink, whose monitor the test listens to.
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

// The viewer's datagram task with a lossy link in front: every `drop_every`th
// audio datagram (0: none) never reaches the audio object.
rt::awaitable<void> lossy_datagrams(quic::Connection connection, std::shared_ptr<SessionAudio> audio,
                                    std::shared_ptr<Sequences> sequences, std::uint32_t drop_every) {
    for (;;) {
        auto reading = connection.read_datagram();
        const auto datagram = co_await std::move(reading);
        if (!datagram) co_return;
        if (const auto header = proto::decode_audio_datagram(*datagram)) {
            {
                const std::lock_guard lock(sequences->mutex);
                sequences->seen.push_back(header->sequence);
            }
            if (drop_every != 0 && header->sequence % drop_every == 0) continue;
        }
        (void)audio->on_audio_datagram(*datagram);
    }
}

class SessionAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host_server.running() || !viewer_server.running()) GTEST_SKIP() << "pulseaudio could not be started";
    }

    // Runs host and viewer audio over loopback with the tone on the host's
    // sink; returns the frequency heard at the viewer's sink and the
    // sequence numbers the viewer received.
    void run_tone(std::uint32_t drop_every, double& frequency, std::vector<std::uint32_t>& sequences,
                  bool& still_playing) {
        rt::Runtime runtime;
        const auto outcome = runtime.block_on([](const PulseServer& host, const PulseServer& viewer,
                                                 std::uint32_t drop, double& heard,
                                                 std::vector<std::uint32_t>& seen,
                                                 bool& going) -> rt::awaitable<Result<void>> {
            auto connecting = norvale::testing::connect_quic_loopback();
            auto loop = co_await std::move(connecting);
            if (!loop) co_return std::unexpected(loop.error());
            const TonePlayer tone(host.address());
            SinkListener listener(viewer.address());
            if (!tone.playing() || !listener.listening()) co_return fail("the test's own streams did not open");
            auto host_audio = SessionAudio::create(loop->host, pulse_audio_devices(host.address()));
            auto viewer_audio = SessionAudio::create(loop->viewer, pulse_audio_devices(viewer.address()));
            auto sequences = std::make_shared<Sequences>();
            const auto executor = co_await rt::asio::this_coro::executor;
            rt::TaskGroup tasks(executor);
            tasks.spawn(lossy_datagrams(loop->viewer, viewer_audio, sequences, drop));
            auto starting = rt::run_blocking([host_audio] { return host_audio->set_system_audio_send(true); });
            const Result<void> started = co_await std::move(starting);
            if (!started) co_return std::unexpected(started.error());

            auto hearing = heard_tone(listener, 15s);
            heard = co_await std::move(hearing);
            // Two more seconds: playback goes on and no thread has ended.
            listener.forget();
            co_await rt::sleep(2s);
            auto again = heard_tone(listener, 3s);
            going = std::abs(co_await std::move(again) - 1000) < 20;
            seen = sequences->taken();

            (void)host_audio->set_system_audio_send(false);
            viewer_audio->set_audio_playback(false);
            co_await rt::sleep(300ms);  // the encoder and decoder threads end
            co_await tasks.close();
            co_return Result<void>{};
        }(host_server, viewer_server, drop_every, frequency, sequences, still_playing));
        ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
    }

    PulseServer host_server{{"module-null-sink sink_name=host_out"}};
    PulseServer viewer_server{{"module-null-sink sink_name=viewer_out"}};
};

TEST_F(SessionAudioTest, TheHostsToneIsHeardAtTheViewerWithoutGaps) {
    double frequency = 0;
    std::vector<std::uint32_t> sequences;
    bool still_playing = false;
    run_tone(0, frequency, sequences, still_playing);
    EXPECT_NEAR(frequency, 1000.0, 20.0);
    EXPECT_TRUE(still_playing);
    ASSERT_GT(sequences.size(), 50U);
    EXPECT_EQ(sequences.front(), 1U);
    for (std::size_t i = 1; i < sequences.size(); ++i) ASSERT_EQ(sequences[i], sequences[i - 1] + 1) << i;
}

TEST_F(SessionAudioTest, PlaybackGoesOnThroughTenPercentLoss) {
    double frequency = 0;
    std::vector<std::uint32_t> sequences;
    bool still_playing = false;
    run_tone(10, frequency, sequences, still_playing);
    EXPECT_NEAR(frequency, 1000.0, 20.0);
    EXPECT_TRUE(still_playing) << "concealment keeps the tone and every thread runs";
    ASSERT_GT(sequences.size(), 100U);
}

// Datagrams that are not audio are refused before anything is touched.
TEST(SessionAudioDatagrams, MalformedDatagramsAreNotAudio) {
    const auto audio = SessionAudio::create(quic::Connection{}, nullptr);
    const std::vector<std::vector<std::uint8_t>> refused = {
        std::vector<std::uint8_t>(10, 1),
        {2, 1, 2, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 3, 2, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0},
        {1, 1, 3, 0, 0, 0, 1, 0, 0, 0, 0},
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
