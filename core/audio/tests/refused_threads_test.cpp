// Sound threads the system refuses, in forked children that may start no
// more threads once a device is open: each refusal is an error carrying the
// system's text, the device is released, and the process goes on without
// sound.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/audio/audio_threads.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/audio/session_audio.hpp"
#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "proto/streams.hpp"
#include "rt/runtime.hpp"
#include "tests/support/children.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/threads.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;
using norvale::testing::PulseServer;
using platform::linux_audio::pulse_audio_devices;

enum class RefuseAfter { opening, capture, playback };

// The real devices of a server, except that from a chosen point on the
// system refuses this process every new thread. The callables it hands on
// are watched, so a test sees them destroyed with their streams.
class RefusingDevices final : public platform::AudioDevices {
public:
    RefusingDevices(const std::string& server, RefuseAfter after) : real_(pulse_audio_devices(server)), after_(after) {
        if (after_ == RefuseAfter::opening) refused_ = norvale::testing::refuse_new_threads();
    }

    Result<platform::SesTutamaci> ses_yakalamayi_baslat(SesKaynagi source, platform::OnSamples on_samples) override {
        auto started = real_->ses_yakalamayi_baslat(
            source, [watched = witness_, inner = std::move(on_samples)](
                        std::span<const float> samples, std::uint32_t rate, std::uint8_t channels) mutable {
                inner(samples, rate, channels);
            });
        if (after_ == RefuseAfter::capture) refused_ = started && norvale::testing::refuse_new_threads();
        return started;
    }
    Result<platform::Playback> ses_oynatmayi_baslat(platform::FillSamples fill) override {
        auto started = real_->ses_oynatmayi_baslat(
            [watched = witness_, inner = std::move(fill)](std::span<float> out) mutable { return inner(out); });
        if (after_ == RefuseAfter::playback) refused_ = started && norvale::testing::refuse_new_threads();
        return started;
    }
    platform::SesAygitlari ses_aygiti_var_mi() override { return real_->ses_aygiti_var_mi(); }

    bool refused() const { return refused_; }
    // Every callable handed on has been destroyed.
    bool released() const { return witness_.use_count() == 1; }

private:
    std::shared_ptr<platform::AudioDevices> real_;
    RefuseAfter after_;
    bool refused_ = false;
    std::shared_ptr<int> witness_ = std::make_shared<int>(0);
};

// A child's verdict: 0, or a line on standard error and a code of its own.
int refuted(int code, const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    return code;
}

std::string refusal_text(std::string_view failure) { return std::string(failure) + ": " + std::strerror(EAGAIN); }

class RefusedThreadsTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!server.running()) GTEST_SKIP() << "pulseaudio could not be started";
    }
    PulseServer server{{"module-null-sink sink_name=out"}};
};

// The encoder's thread, refused once the capture runs, and the decoder's,
// refused once the playback runs.
TEST_F(RefusedThreadsTest, ASoundSideWhoseThreadIsRefusedIsAnErrorAndReleasesItsDevice) {
    struct Case {
        std::string_view failure;
        RefuseAfter after;
        std::function<Result<void>(const norvale::testing::QuicLoopback&, platform::AudioDevices&)> start;
    };
    const std::vector<Case> cases = {
        {"ses kodlama iş parçacığı başlatılamadı", RefuseAfter::capture,
         [](const norvale::testing::QuicLoopback& loop, platform::AudioDevices& devices) -> Result<void> {
             auto side = AudioSendSide::start(loop.host, devices, SesKaynagi::System);
             if (!side) return std::unexpected(side.error());
             return {};
         }},
        {"ses çözme iş parçacığı başlatılamadı", RefuseAfter::playback,
         [](const norvale::testing::QuicLoopback&, platform::AudioDevices& devices) -> Result<void> {
             auto side = AudioReceiveSide::start(devices);
             if (!side) return std::unexpected(side.error());
             return {};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.failure));
        norvale::testing::run_in_children(1, [&](int) {
            rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
            auto loop = runtime.block_on(norvale::testing::connect_quic_loopback());
            if (!loop) return refuted(10, loop.error().full_text());
            RefusingDevices devices(server.address(), c.after);
            const Result<void> started = c.start(*loop, devices);
            if (!devices.refused()) return refuted(11, "the threads were not refused");
            if (started) return refuted(12, "started without its thread");
            if (started.error().full_text() != refusal_text(c.failure)) {
                return refuted(13, started.error().full_text());
            }
            if (!norvale::testing::eventually([&] { return devices.released(); }, 5s)) {
                return refuted(14, "the device was kept");
            }
            return 0;
        });
    }
}

// The thread that opens a playback for the first datagram, refused: the log
// says why, the datagrams count as audio, nothing plays and the next
// datagram tries no more.
TEST_F(RefusedThreadsTest, ARefusedPlaybackOpenerSwitchesPlaybackOff) {
    norvale::testing::run_in_children(1, [&](int) {
        const std::string log_path = ::testing::TempDir() + "refused-opener.log";
        std::remove(log_path.c_str());
        if (!log::open_file(log_path, 1 << 20)) return refuted(10, "no log");
        // Opened now: the file is root's, and the refusal gives root up.
        std::FILE* log_file = std::fopen(log_path.c_str(), "r");
        if (log_file == nullptr) return refuted(10, "the log cannot be read");
        rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
        auto loop = runtime.block_on(norvale::testing::connect_quic_loopback());
        if (!loop) return refuted(11, loop.error().full_text());
        auto devices = std::make_shared<RefusingDevices>(server.address(), RefuseAfter::opening);
        if (!devices->refused()) return refuted(12, "the threads were not refused");
        auto audio = SessionAudio::create(loop->viewer, devices);
        auto encoder = AudioEncoder::create(1, SesKaynagi::Mic, 32000);
        if (!encoder) return refuted(13, encoder.error().full_text());
        const std::vector<float> silence(960, 0.0F);
        const auto packet = encoder->encode(silence);
        if (!packet) return refuted(14, packet.error().full_text());
        const proto::Bytes datagram = proto::encode_audio_datagram(proto::AudioSource::Microphone, 1, 1, 0, *packet);
        for (int i = 0; i < 2; ++i) {
            if (!audio->on_audio_datagram(datagram)) return refuted(15, "not taken for audio");
        }
        if (audio->playback_open()) return refuted(16, "a playback opened");
        std::string lines(1 << 16, '\0');
        lines.resize(std::fread(lines.data(), 1, lines.size(), log_file));
        std::fclose(log_file);
        const std::string told = "ses çıkışı açılamadı: " + refusal_text("ses açma iş parçacığı başlatılamadı");
        const std::size_t first = lines.find(told);
        if (first == std::string::npos) return refuted(18, lines);
        if (lines.find(told, first + 1) != std::string::npos) return refuted(19, "a second opening was tried");
        return 0;
    });
}

}  // namespace
}  // namespace norvale::audio
