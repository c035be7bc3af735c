// The host's audio object plugged into the real host through its feature
// seam, against a scripted viewer over 127.0.0.1 and a PulseAudio server of
// the test's own: the viewer's request starts this computer's sound as
// audio datagrams, the window's permissions stop it, the viewer's
// microphone is played here, a microphone that does not exist is told, and
// a sound server that never answers holds no session up.
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/host_audio.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/audio/tests/sound_check.hpp"
#include "proto/streams.hpp"
#include "rt/mpsc.hpp"
#include "rt/time.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::host::testing {
namespace {

namespace vm = proto::viewer_msg;
namespace hm = proto::host_msg;
using norvale::testing::every_perm;
using norvale::testing::PulseServer;
using norvale::testing::SilentSoundServer;

// The seam filled with the audio object and nothing else.
class AudioFeatures : public SessionFeatures {
public:
    AudioFeatures(SessionContext context, std::shared_ptr<platform::AudioDevices> devices, rt::Executor executor)
        : SessionFeatures(context), audio_(std::move(context), std::move(devices), std::move(executor)) {}
    AudioDevices audio_devices() override { return audio_.audio_devices(); }
    void set_playback(bool on) override { audio_.set_playback(on); }
    void report_audio(bool system_sound) override { audio_.report_audio(system_sound); }
    void permissions_changed(const proto::SessionPerms& perms) override { audio_.permissions_changed(perms); }
    rt::awaitable<Result<void>> switch_microphone(bool on) override { return audio_.switch_microphone(on); }
    host_event::AudioState audio_state() override { return audio_.audio_state(); }

private:
    audio::HostSessionAudio audio_;
};

class AudioServices : public SessionServices {
public:
    AudioServices(std::shared_ptr<platform::AudioDevices> devices, std::function<rt::Executor()> executor)
        : devices_(std::move(devices)), executor_(std::move(executor)) {}
    std::shared_ptr<SessionFeatures> start(SessionContext context) const override {
        return std::make_shared<AudioFeatures>(std::move(context), devices_, executor_());
    }

private:
    std::shared_ptr<platform::AudioDevices> devices_;
    std::function<rt::Executor()> executor_;
};

// The next `count` audio datagrams the viewer receives.
quic::Task<std::vector<proto::Bytes>> audio_datagrams(std::shared_ptr<ScriptedViewer> viewer, std::size_t count) {
    std::vector<proto::Bytes> received;
    while (received.size() < count) {
        auto reading = viewer->connection().read_datagram();
        auto datagram = co_await std::move(reading);
        if (!datagram) break;
        if (proto::decode_audio_datagram(*datagram)) received.push_back(std::move(*datagram));
    }
    co_return received;
}

// Two seconds of a 1 kHz tone as the viewer's microphone, one datagram
// every 20 ms.
quic::Task<Result<void>> talk(std::shared_ptr<ScriptedViewer> viewer) {
    auto encoder = audio::AudioEncoder::create(1, platform::SesKaynagi::Mic, 32000);
    if (!encoder) co_return std::unexpected(encoder.error());
    double phase = 0;
    for (std::uint32_t sequence = 1; sequence <= 100; ++sequence) {
        const auto frame = norvale::testing::sine(1000, 48000, 1, 960, 0.5F, phase);
        auto packet = encoder->encode(frame);
        if (!packet) co_return std::unexpected(packet.error());
        const proto::Bytes datagram =
            proto::encode_audio_datagram(proto::AudioSource::Microphone, 1, sequence, 0, *packet);
        (void)viewer->connection().send_datagram(datagram);
        co_await rt::sleep(std::chrono::milliseconds(20));
    }
    co_return Result<void>{};
}

// Pings the host through `viewer`'s session; `answered` hears `number` once
// the host has answered.
quic::Task<void> ping(std::shared_ptr<ScriptedViewer> viewer, std::uint64_t number,
                      rt::mpsc::UnboundedSender<std::uint64_t> answered) {
    auto pinging = viewer->send(vm::Ping{number});
    if (!co_await std::move(pinging)) co_return;
    for (;;) {
        const Result<proto::HostMsg> message = co_await viewer->read();
        if (!message) co_return;
        if (*message == proto::HostMsg(hm::Pong{number})) break;
    }
    answered.send(number);
}

// A viewer's handshake, then `ping` once admitted.
quic::Task<void> admit_and_ping(std::shared_ptr<ScriptedViewer> viewer, ViewerScript script, std::uint64_t number,
                                rt::mpsc::UnboundedSender<std::uint64_t> answered) {
    const HostAnswers answers = co_await viewer->handshake(std::move(script));
    if (!answers.accepted) co_return;
    co_await ping(std::move(viewer), number, std::move(answered));
}

// A host whose sessions' audio uses the sound server at `address`.
class SoundServerHostTest : public HostTest {
protected:
    void start_with_sound_server(const std::string& address) {
        session_services = std::make_shared<AudioServices>(platform::linux_audio::pulse_audio_devices(address),
                                                           [this] { return host_runtime->executor(); });
        start([](config::Config& c) { c.perms_unattended = every_perm; });
    }
};

// Each session asks a sound server that never answers for its devices and
// goes on without them once it has waited 5 s. While two new sessions ask,
// as many as the host's runtime has workers, a running session answers at
// once, and the new ones then start and serve as well. Every wait is on
// this thread, which a stalled runtime cannot hold up.
TEST_F(SoundServerHostTest, ASilentSoundServerHoldsNoSessionUp) {
    const SilentSoundServer silent;
    ASSERT_TRUE(silent.listening());
    start_with_sound_server(silent.address());
    ViewerScript script;
    script.password = control().one_time_password();
    const auto executor = host_runtime->executor();
    auto [answered, answers] = rt::mpsc::unbounded<std::uint64_t>();
    auto running = viewer();
    (void)rt::spawn(executor, admit_and_ping(running, script, 1, answered));
    ASSERT_EQ(answers.recv_for(20s), 1U) << "the first session never served";

    auto [newcomer_answered, newcomer_answers] = rt::mpsc::unbounded<std::uint64_t>();
    for (std::uint64_t number : {2U, 3U}) {
        (void)rt::spawn(executor, admit_and_ping(viewer(), script, number, newcomer_answered));
    }
    (void)wait_event<host_event::SessionStarted>();
    (void)wait_event<host_event::SessionStarted>();
    (void)wait_event<host_event::SessionStarted>();
    (void)rt::spawn(executor, ping(running, 4, answered));
    EXPECT_EQ(answers.recv_for(2s), 4U) << "the running session was held up by the others' question";
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(newcomer_answers.recv_for(20s).has_value()) << "new sessions served: " << i;
    }
}

class HostAudioTest : public SoundServerHostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        if (!pulse.running()) GTEST_SKIP() << "pulseaudio could not be started";
        start_with_sound_server(pulse.address());
    }

    std::shared_ptr<ScriptedViewer> admitted() {
        auto viewer_side = viewer();
        ViewerScript script;
        script.password = control().one_time_password();
        EXPECT_TRUE(handshake(viewer_side, script).accepted.has_value());
        session_id_ = wait_event<host_event::SessionStarted>().session_id;
        EXPECT_TRUE(std::holds_alternative<hm::HostInfo>(*run(viewer_side->read())));
        EXPECT_TRUE(std::holds_alternative<hm::Permissions>(*run(viewer_side->read())));
        return viewer_side;
    }

    PulseServer pulse{{"module-null-sink sink_name=host_out"}};
    std::uint64_t session_id_ = 0;
};

TEST_F(HostAudioTest, TheViewersRequestSendsThisComputersSoundUntilTheWindowWithdrawsIt) {
    auto viewer_side = admitted();
    ASSERT_TRUE(run(viewer_side->send(vm::AudioRequest{.system_sound = true, .microphone = false})).has_value());
    const auto sending = wait_event<host_event::AudioState>();
    EXPECT_EQ(sending.session_id, session_id_);
    EXPECT_TRUE(sending.system_sound);

    const auto datagrams = *run(rt::timeout(10s, audio_datagrams(viewer_side, 20)));
    ASSERT_EQ(datagrams.size(), 20U);
    for (std::size_t i = 0; i < datagrams.size(); ++i) {
        const auto header = proto::decode_audio_datagram(datagrams[i]);
        EXPECT_EQ(header->source, proto::AudioSource::SystemSound);
        EXPECT_EQ(header->channels, 2);
        EXPECT_EQ(header->sequence, i + 1);
    }

    proto::SessionPerms without_out = every_perm;
    without_out.audio_out = false;
    control().set_session_perms(session_id_, without_out);
    EXPECT_FALSE(wait_event<host_event::PermissionsChanged>().perms.audio_out);
    EXPECT_FALSE(wait_event<host_event::AudioState>().system_sound);
}

TEST_F(HostAudioTest, TheViewersMicrophoneIsPlayedHere) {
    const audio::testing::SinkListener listener(pulse.address());
    auto viewer_side = admitted();
    auto talking = rt::spawn(host_runtime->executor(), talk(viewer_side));
    const double heard = *run(audio::testing::heard_tone(listener, std::chrono::seconds(10)));
    EXPECT_NEAR(heard, 1000.0, 20.0);
    EXPECT_TRUE(run(talking.join()).has_value());
}

TEST_F(HostAudioTest, AMicrophoneThatDoesNotExistIsToldToTheWindow) {
    auto viewer_side = admitted();
    control().set_session_microphone(session_id_, true);
    EXPECT_EQ(wait_event<host_event::Info>().text, "Mikrofon açılamadı: mikrofon yok");
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(hm::MicrophoneState{false}));
    EXPECT_FALSE(wait_event<host_event::AudioState>().microphone);
}

}  // namespace
}  // namespace norvale::host::testing
