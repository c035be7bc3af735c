// Test support: a 1 kHz tone played into a PulseAudio server's sink, and
// listening to what a server's sink plays.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "rt/time.hpp"

namespace norvale::audio::testing {

using namespace std::chrono_literals;
using platform::linux_audio::pulse_audio_devices;

// A 1 kHz tone played into a server's default sink while it lives.
class TonePlayer {
public:
    explicit TonePlayer(const std::string& server) {
        auto phase = std::make_shared<double>(0.0);
        auto playback = pulse_audio_devices(server)->ses_oynatmayi_baslat([phase](std::span<float> out) {
            const auto tone = norvale::testing::sine(1000, 48000, 2, out.size() / 2, 0.5F, *phase);
            std::copy(tone.begin(), tone.end(), out.begin());
            return out.size();
        });
        if (playback) handle_.emplace(std::move(playback->handle));
    }
    bool playing() const { return handle_.has_value(); }

private:
    std::optional<platform::SesTutamaci> handle_;
};

// What a server's sink plays, as its monitor gives it (first channel).
class SinkListener {
public:
    explicit SinkListener(const std::string& server) : heard_(std::make_shared<Heard>()) {
        auto capture = pulse_audio_devices(server)->ses_yakalamayi_baslat(
            platform::SesKaynagi::System,
            [heard = heard_](std::span<const float> samples, std::uint32_t rate, std::uint8_t channels) {
                const std::lock_guard lock(heard->mutex);
                for (std::size_t i = 0; i < samples.size(); i += channels) heard->samples.push_back(samples[i]);
                heard->rate = rate;
            });
        if (capture) handle_.emplace(std::move(*capture));
    }
    bool listening() const { return handle_.has_value(); }

    // The last `length` of what was heard, once that much has been heard.
    std::optional<std::vector<float>> last(std::chrono::milliseconds length, unsigned& rate) const {
        const std::lock_guard lock(heard_->mutex);
        const auto count = static_cast<std::size_t>(heard_->rate * length.count() / 1000);
        if (heard_->rate == 0 || heard_->samples.size() < count) return std::nullopt;
        rate = heard_->rate;
        return std::vector<float>(heard_->samples.end() - static_cast<std::ptrdiff_t>(count), heard_->samples.end());
    }
    void forget() {
        const std::lock_guard lock(heard_->mutex);
        heard_->samples.clear();
    }

private:
    struct Heard {
        std::mutex mutex;
        std::vector<float> samples;
        unsigned rate = 0;
    };
    std::shared_ptr<Heard> heard_;
    std::optional<platform::SesTutamaci> handle_;
};

// Waits until the last half second heard is a tone near 1 kHz; its
// frequency, or 0 when none came within `limit`.
inline rt::awaitable<double> heard_tone(const SinkListener& listener, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    double frequency = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        co_await rt::sleep(100ms);
        unsigned rate = 0;
        const auto tail = listener.last(500ms, rate);
        if (!tail || norvale::testing::rms(*tail) < 0.05) continue;
        frequency = norvale::testing::tone_frequency(*tail, rate);
        if (std::abs(frequency - 1000) < 20) break;
    }
    co_return frequency;
}

}  // namespace norvale::audio::testing
