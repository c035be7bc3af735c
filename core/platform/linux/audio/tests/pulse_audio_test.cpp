// The PulseAudio devices against real servers: the one scripts/test starts
// (PULSE_SERVER, with the null sink "norvale_null"), servers of the tests'
// own and one that never answers, and a process that may start no more
// threads.
#include "core/platform/linux/audio/pulse_audio.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "tests/support/children.hpp"
#include "tests/support/threads.hpp"

namespace norvale::platform::linux_audio {
namespace {

using namespace std::chrono_literals;
using norvale::testing::PulseServer;
using norvale::testing::SilentSoundServer;

bool have_pulse_server() { return std::getenv("PULSE_SERVER") != nullptr; }

#define REQUIRE_PULSE() \
    if (!have_pulse_server()) GTEST_SKIP() << "PULSE_SERVER is unset: no PulseAudio server to test with"

struct Recording {
    std::mutex mutex;
    std::vector<float> samples;
    std::uint32_t rate = 0;
    std::uint8_t channels = 0;
};

TEST(PulseAudio, TheScriptsNullSinkGivesOutputAndSystemSoundButNoMicrophone) {
    REQUIRE_PULSE();
    const SesAygitlari found = pulse_audio_devices()->ses_aygiti_var_mi();
    EXPECT_TRUE(found.cikis);
    EXPECT_TRUE(found.sistem_sesi);
    EXPECT_FALSE(found.giris) << "a sink's monitor is not a microphone";
    EXPECT_FALSE(found.uyari.has_value());
    const auto mic = pulse_audio_devices()->ses_yakalamayi_baslat(SesKaynagi::Mic, [](auto, auto, auto) {});
    ASSERT_FALSE(mic.has_value());
    EXPECT_EQ(mic.error().full_text(), "mikrofon yok");
}

// A tone played on the default sink is what its monitor captures.
TEST(PulseAudio, ThePlayedToneComesBackOnTheSystemSound) {
    REQUIRE_PULSE();
    auto devices = pulse_audio_devices();
    auto recording = std::make_shared<Recording>();
    auto capture = devices->ses_yakalamayi_baslat(
        SesKaynagi::System, [recording](std::span<const float> samples, std::uint32_t rate, std::uint8_t channels) {
            const std::lock_guard lock(recording->mutex);
            recording->samples.insert(recording->samples.end(), samples.begin(), samples.end());
            recording->rate = rate;
            recording->channels = channels;
        });
    ASSERT_TRUE(capture.has_value()) << capture.error().full_text();
    auto phase = std::make_shared<double>(0.0);
    auto playback = devices->ses_oynatmayi_baslat([phase](std::span<float> out) {
        const auto tone = norvale::testing::sine(1000, 48000, 2, out.size() / 2, 0.5F, *phase);
        std::copy(tone.begin(), tone.end(), out.begin());
        return out.size();
    });
    ASSERT_TRUE(playback.has_value()) << playback.error().full_text();
    EXPECT_EQ(playback->rate, 48000U);
    EXPECT_EQ(playback->channels, 2U);
    // An idle null sink may keep its old latency of up to two seconds for
    // one more round before the monitor delivers at the pace asked for.
    const auto deadline = std::chrono::steady_clock::now() + 8s;
    std::vector<float> left;
    std::uint32_t rate = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(100ms);
        const std::lock_guard lock(recording->mutex);
        if (recording->channels == 0) continue;
        left = norvale::testing::channel_of(recording->samples, recording->channels, 0);
        rate = recording->rate;
        if (left.size() > rate) break;
    }
    ASSERT_GT(left.size(), rate);
    EXPECT_EQ(rate, 44100U) << "the null sink of scripts/test";
    const std::span tail(left.end() - rate / 4, left.end());  // after the stream has settled
    EXPECT_NEAR(norvale::testing::tone_frequency(tail, rate), 1000.0, 20.0);
    EXPECT_GT(norvale::testing::rms(tail), 0.2);
}

// Silence written for want of sound, until the device holds nothing else,
// gives way to the sound that follows it: the tone then plays on without a
// gap, nothing of it lost.
TEST(PulseAudio, SoundAfterSilenceForWantOfItPlaysWhole) {
    const PulseServer server({"module-null-sink sink_name=out rate=48000"});
    ASSERT_TRUE(server.running());
    auto devices = pulse_audio_devices(server.address());
    auto recording = std::make_shared<Recording>();
    auto capture = devices->ses_yakalamayi_baslat(
        SesKaynagi::System, [recording](std::span<const float> samples, std::uint32_t, std::uint8_t channels) {
            const std::lock_guard lock(recording->mutex);
            recording->samples.insert(recording->samples.end(), samples.begin(), samples.end());
            recording->channels = channels;
        });
    ASSERT_TRUE(capture.has_value()) << capture.error().full_text();
    const auto tone_from = std::chrono::steady_clock::now() + 1500ms;
    auto phase = std::make_shared<double>(0.0);
    auto playback = devices->ses_oynatmayi_baslat([phase, tone_from](std::span<float> out) -> std::size_t {
        if (std::chrono::steady_clock::now() < tone_from) {
            std::fill(out.begin(), out.end(), 0.0F);
            return 0;
        }
        const auto tone = norvale::testing::sine(1000, 48000, 2, out.size() / 2, 0.5F, *phase);
        std::copy(tone.begin(), tone.end(), out.begin());
        return out.size();
    });
    ASSERT_TRUE(playback.has_value()) << playback.error().full_text();
    std::this_thread::sleep_until(tone_from + 1500ms);
    const std::lock_guard lock(recording->mutex);
    ASSERT_EQ(recording->channels, 2U);
    const std::vector<float> left = norvale::testing::channel_of(recording->samples, 2, 0);
    const auto onset = std::find_if(left.begin(), left.end(), [](float s) { return std::abs(s) > 0.1F; });
    ASSERT_GT(left.end() - onset, 48000) << "less than a second of the tone was heard";
    // Every 5 ms of the tone's first second holds tone: no gap.
    for (auto window = onset; window + 240 <= onset + 48000; window += 240) {
        EXPECT_GT(norvale::testing::rms(std::span(window, window + 240)), 0.2)
            << "silent at " << (window - onset) / 48 << " ms after the onset";
    }
}

TEST(PulseAudio, ARealSourceIsTheMicrophone) {
    const PulseServer server(
        {"module-null-sink sink_name=out", "module-null-source source_name=mic rate=48000 channels=1"});
    ASSERT_TRUE(server.running());
    auto devices = pulse_audio_devices(server.address());
    EXPECT_TRUE(devices->ses_aygiti_var_mi().giris);
    auto recording = std::make_shared<Recording>();
    auto mic = devices->ses_yakalamayi_baslat(
        SesKaynagi::Mic, [recording](std::span<const float>, std::uint32_t rate, std::uint8_t channels) {
            const std::lock_guard lock(recording->mutex);
            recording->rate = rate;
            recording->channels = channels;
        });
    ASSERT_TRUE(mic.has_value()) << mic.error().full_text();
    for (int i = 0; i < 50; ++i) {
        std::this_thread::sleep_for(100ms);
        const std::lock_guard lock(recording->mutex);
        if (recording->rate != 0) break;
    }
    const std::lock_guard lock(recording->mutex);
    EXPECT_EQ(recording->rate, 48000U);
    EXPECT_EQ(recording->channels, 1U);
}

TEST(PulseAudio, AServerWithoutSinkHasNoOutputDevice) {
    const PulseServer server({});
    ASSERT_TRUE(server.running());
    auto devices = pulse_audio_devices(server.address());
    const SesAygitlari found = devices->ses_aygiti_var_mi();
    EXPECT_FALSE(found.cikis);
    EXPECT_FALSE(found.sistem_sesi);
    EXPECT_EQ(found.uyari, "Bu bilgisayarda ses çıkış aygıtı bulunamadı.");
    const auto capture = devices->ses_yakalamayi_baslat(SesKaynagi::System, [](auto, auto, auto) {});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().full_text(), "ses çıkış aygıtı yok");
    const auto playback = devices->ses_oynatmayi_baslat([](std::span<float>) { return std::size_t{0}; });
    ASSERT_FALSE(playback.has_value());
    EXPECT_EQ(playback.error().full_text(), "ses çıkış aygıtı yok");
}

TEST(PulseAudio, OtherSampleFormatsAreRefusedByName) {
    const PulseServer server({"module-null-sink sink_name=wide format=s32le"});
    ASSERT_TRUE(server.running());
    auto devices = pulse_audio_devices(server.address());
    const auto capture = devices->ses_yakalamayi_baslat(SesKaynagi::System, [](auto, auto, auto) {});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().full_text(), "desteklenmeyen ses biçimi: s32le");
    const auto playback = devices->ses_oynatmayi_baslat([](std::span<float>) { return std::size_t{0}; });
    ASSERT_FALSE(playback.has_value());
    EXPECT_EQ(playback.error().full_text(), "desteklenmeyen ses biçimi: s32le");
}

TEST(PulseAudio, AServerThatCannotBeReachedFailsWithTheLibrarysText) {
    const auto capture = pulse_audio_devices("unix:/nonexistent/pulse.sock")
                             ->ses_yakalamayi_baslat(SesKaynagi::System, [](auto, auto, auto) {});
    ASSERT_FALSE(capture.has_value());
    EXPECT_FALSE(capture.error().full_text().empty());
    EXPECT_NE(capture.error().full_text(), "ses aygıtı yanıt vermedi");
}

// The library waits 30 s for each answer; a server that takes the
// connection and stays silent is given up after 5 s, by the question about
// the devices as by the thread that opens a device.
TEST(PulseAudio, ASilentServerIsGivenUpAfterFiveSeconds) {
    const SilentSoundServer silent;
    ASSERT_TRUE(silent.listening());
    auto devices = pulse_audio_devices(silent.address());
    auto asked = std::async(std::launch::async, [devices] { return devices->ses_aygiti_var_mi(); });
    const auto capture = devices->ses_yakalamayi_baslat(SesKaynagi::System, [](auto, auto, auto) {});
    ASSERT_FALSE(capture.has_value());
    EXPECT_EQ(capture.error().full_text(), "ses aygıtı yanıt vermedi");
    ASSERT_EQ(asked.wait_for(5s), std::future_status::ready) << "the question is still waiting";
    const SesAygitlari found = asked.get();
    EXPECT_FALSE(found.cikis);
    EXPECT_FALSE(found.giris);
    EXPECT_EQ(found.uyari, "Bu bilgisayarda ses çıkış aygıtı bulunamadı.");
    EXPECT_TRUE(
        norvale::testing::eventually([] { return norvale::testing::threads_named("norvale-ses-yakala") == 0; }, 5s))
        << "the device thread is still waiting";
}

// In a child that the system refuses every thread, neither device opens: the
// error carries the system's text, and the caller's callable is destroyed.
TEST(PulseAudio, ARefusedDeviceThreadIsAnError) {
    norvale::testing::run_in_children(1, [](int) {
        if (!norvale::testing::refuse_new_threads()) return 10;
        const auto devices = pulse_audio_devices();
        auto witness = std::make_shared<int>(0);
        const auto capture = devices->ses_yakalamayi_baslat(SesKaynagi::System, [witness](auto, auto, auto) {});
        const auto playback = devices->ses_oynatmayi_baslat([witness](std::span<float>) { return std::size_t{0}; });
        const std::string expected = std::string("ses aygıtı iş parçacığı başlatılamadı: ") + std::strerror(EAGAIN);
        for (const Error* error : {capture ? nullptr : &capture.error(), playback ? nullptr : &playback.error()}) {
            if (error == nullptr || error->full_text() != expected) {
                std::fprintf(stderr, "%s\n", error ? error->full_text().c_str() : "opened");
                return 11;
            }
        }
        return witness.use_count() == 1 ? 0 : 12;
    });
}

}  // namespace
}  // namespace norvale::platform::linux_audio
