// The decoder thread against a playback device that takes its samples at
// irregular times and in irregular amounts, as real devices do.
#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iterator>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/audio/audio_threads.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;

// A mono output at 48 kHz whose delivery thread wakes after irregular pauses
// and takes what real time says is due in pieces of irregular sizes. It
// keeps everything it played.
class IrregularOutput final : public platform::AudioDevices {
public:
    ~IrregularOutput() override { join(); }

    Result<platform::SesTutamaci> ses_yakalamayi_baslat(SesKaynagi, platform::OnSamples) override {
        return fail("mikrofon yok");
    }
    Result<platform::Playback> ses_oynatmayi_baslat(platform::FillSamples fill) override {
        auto stop = std::make_shared<std::atomic<bool>>(false);
        thread_ = std::thread([this, stop, fill = std::move(fill)]() mutable { deliver(*stop, fill); });
        return platform::Playback{.handle = platform::SesTutamaci(stop), .rate = 48000, .channels = 1};
    }
    platform::SesAygitlari ses_aygiti_var_mi() override { return {}; }

    // Once the playback's handle is released: every sample played.
    std::vector<float> played() {
        join();
        return played_;
    }

private:
    void join() {
        if (thread_.joinable()) thread_.join();
    }

    void deliver(const std::atomic<bool>& stop, platform::FillSamples& fill) {
        constexpr std::array pauses{100us, 300us, 50us, 1000us, 200us, 700us, 0us};
        constexpr std::array pieces{37U, 480U, 5U, 960U, 123U, 1500U, 1U, 700U, 64U};
        const auto start = std::chrono::steady_clock::now();
        std::size_t taken = 0;
        std::vector<float> out;
        for (std::size_t wake = 0, piece = 0; !stop.load(); ++wake) {
            std::this_thread::sleep_for(pauses[wake % pauses.size()]);
            const auto elapsed = std::chrono::steady_clock::now() - start;
            const auto due = static_cast<std::size_t>(
                std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count() * 48 / 1000);
            while (taken < due) {
                out.resize(std::min<std::size_t>(pieces[piece++ % pieces.size()], due - taken));
                fill(out);
                played_.insert(played_.end(), out.begin(), out.end());
                taken += out.size();
            }
        }
    }

    std::thread thread_;
    std::vector<float> played_;
};

// How many runs of samples that are exactly zero lie between the first and
// the last loud one.
std::size_t silent_runs_within(const std::vector<float>& samples) {
    const auto loud = [](float sample) { return std::abs(sample) > 0.1F; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    std::size_t runs = 0;
    for (auto at = first; at < last; ++at) {
        if (*at == 0.0F && *std::prev(at) != 0.0F) ++runs;
    }
    return runs;
}

// Three seconds of a 1 kHz tone, the first 400 ms of it at once and then a
// packet every 20 ms, so the decoder always has the next frame: whenever
// the device takes its samples, the tone plays without a silent sample.
TEST(DecoderThread, AToneHasNoSilentRunWhateverTimesTheDeviceTakesItsSamples) {
    IrregularOutput output;
    auto receiving = AudioReceiveSide::start(output);
    ASSERT_TRUE(receiving.has_value()) << receiving.error().full_text();
    auto encoder = AudioEncoder::create(1, SesKaynagi::Mic, 32000);
    ASSERT_TRUE(encoder.has_value()) << encoder.error().full_text();
    constexpr std::uint32_t packets = 150;
    constexpr std::uint32_t at_once = 20;
    double phase = 0;
    auto due = std::chrono::steady_clock::now();
    for (std::uint32_t sequence = 1; sequence <= packets; ++sequence) {
        const auto frame = norvale::testing::sine(1000, 48000, 1, 960, 0.5F, phase);
        const auto packet = encoder->encode(frame);
        ASSERT_TRUE(packet.has_value()) << packet.error().full_text();
        (*receiving)
            ->deliver(DecoderMessage{.source = SesKaynagi::Mic,
                                     .channels = 1,
                                     .sequence = sequence,
                                     .packet = Packet(packet->begin(), packet->end())});
        if (sequence < at_once) continue;
        due += 20ms;
        std::this_thread::sleep_until(due);
    }
    std::this_thread::sleep_for(600ms);  // what is queued plays out
    receiving->reset();
    const std::vector<float> played = output.played();
    EXPECT_GT(played.size(), std::size_t{48000} * 3);
    EXPECT_EQ(silent_runs_within(played), 0U);
}

}  // namespace
}  // namespace norvale::audio
