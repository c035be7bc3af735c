// Session audio on loopback, run by hand. Mouth to ear: the time from a tone
// burst handed to the host's sink to its onset on the viewer's sink monitor,
// through capture, Opus, QUIC datagrams, the jitter track and playback (p50
// and p95 in ms). Beside it, measured in the same run and the same way: the
// host's sink to its own monitor, the device layer's share alone. And the
// encoder's CPU time per second of stereo sound beside the decoder's.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "bench/percentile.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/audio/session_audio.hpp"
#include "core/audio/session_tasks.hpp"
#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "rt/runtime.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;
using platform::linux_audio::pulse_audio_devices;

constexpr int bursts = 20;
constexpr auto burst_length = 200ms;
constexpr auto burst_period = 1s;
// An idle null sink keeps its long latency for a round before it follows
// the streams' wishes.
constexpr auto warm_up = 3s;

// Silence, and a 1 kHz burst from each start() on; remembers when the first
// samples of the burst were handed over.
class BurstPlayer {
public:
    void start() { wanted_.store(true); }
    std::optional<Clock::time_point> started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    void fill(std::span<float> out) {
        const std::size_t frames = out.size() / 2;
        if (wanted_.exchange(false)) {
            const std::lock_guard lock(mutex_);
            started_ = Clock::now();
            remaining_ = 48000 * burst_length.count() / 1000;
        }
        const std::size_t loud = std::min(frames, remaining_);
        const auto tone = norvale::testing::sine(1000, 48000, 2, loud, 0.5F, phase_);
        std::copy(tone.begin(), tone.end(), out.begin());
        std::fill(out.begin() + static_cast<std::ptrdiff_t>(tone.size()), out.end(), 0.0F);
        remaining_ -= loud;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        started_.reset();
    }

private:
    std::atomic<bool> wanted_{false};
    std::mutex mutex_;
    std::optional<Clock::time_point> started_;
    std::size_t remaining_ = 0;
    double phase_ = 0;
};

// The arrival of the first loud buffer on a sink's monitor since forget().
class OnsetListener {
public:
    void heard(std::span<const float> samples) {
        const bool loud = std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.1F; });
        const std::lock_guard lock(mutex_);
        if (loud && !onset_) onset_ = Clock::now();
    }
    std::optional<Clock::time_point> onset() {
        const std::lock_guard lock(mutex_);
        return onset_;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        onset_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> onset_;
};

platform::SesTutamaci listen(const std::string& server, const std::shared_ptr<OnsetListener>& listener) {
    auto capture = pulse_audio_devices(server)->ses_yakalamayi_baslat(
        platform::SesKaynagi::System,
        [listener](std::span<const float> samples, std::uint32_t, std::uint8_t) { listener->heard(samples); });
    if (!capture) std::abort();
    return std::move(*capture);
}

void mouth_to_ear(benchmark::State& state) {
    const norvale::testing::PulseServer host({"module-null-sink sink_name=host_out"});
    const norvale::testing::PulseServer viewer({"module-null-sink sink_name=viewer_out"});
    if (!host.running() || !viewer.running()) {
        state.SkipWithError("pulseaudio could not be started");
        return;
    }
    std::vector<double> session_ms;
    std::vector<double> local_ms;
    for (auto _ : state) {
        rt::Runtime runtime;
        (void)runtime.block_on([](std::string host_address, std::string viewer_address, std::vector<double>& session,
                                  std::vector<double>& local) -> rt::awaitable<void> {
            auto connecting = norvale::testing::connect_quic_loopback();
            auto loop = co_await std::move(connecting);
            if (!loop) std::abort();
            auto player = std::make_shared<BurstPlayer>();
            auto playing = pulse_audio_devices(host_address)->ses_oynatmayi_baslat(
                [player](std::span<float> out) { player->fill(out); });
            auto at_host = std::make_shared<OnsetListener>();
            auto at_viewer = std::make_shared<OnsetListener>();
            const platform::SesTutamaci host_ear = listen(host_address, at_host);
            const platform::SesTutamaci viewer_ear = listen(viewer_address, at_viewer);
            auto sending = audio::SessionAudio::create(loop->host, pulse_audio_devices(host_address));
            auto receiving = audio::SessionAudio::create(loop->viewer, pulse_audio_devices(viewer_address));
            const auto executor = co_await rt::asio::this_coro::executor;
            rt::TaskGroup tasks(executor);
            tasks.spawn(audio::receive_audio_datagrams(loop->viewer, receiving));
            auto starting = rt::run_blocking([sending] { return sending->set_system_audio_send(true); });
            const Result<void> started_sending = co_await std::move(starting);
            if (!started_sending || !playing) std::abort();
            co_await rt::sleep(warm_up);
            for (int i = 0; i < bursts; ++i) {
                player->forget();
                at_host->forget();
                at_viewer->forget();
                player->start();
                co_await rt::sleep(burst_period);
                const auto started = player->started();
                const auto local_onset = at_host->onset();
                const auto viewer_onset = at_viewer->onset();
                if (!started || !local_onset || !viewer_onset) continue;
                local.push_back(std::chrono::duration<double, std::milli>(*local_onset - *started).count());
                session.push_back(std::chrono::duration<double, std::milli>(*viewer_onset - *started).count());
            }
            (void)sending->set_system_audio_send(false);
            receiving->set_audio_playback(false);
            co_await rt::sleep(300ms);
            co_await tasks.close();
        }(host.address(), viewer.address(), session_ms, local_ms));
        state.SetIterationTime(static_cast<double>(bursts));
    }
    state.counters["bursts_heard"] = static_cast<double>(session_ms.size());
    state.counters["p50_ms"] = bench::percentile(session_ms, 0.5);
    state.counters["p95_ms"] = bench::percentile(session_ms, 0.95);
    state.counters["ref_local_p50_ms"] = bench::percentile(local_ms, 0.5);
    state.counters["ref_local_p95_ms"] = bench::percentile(local_ms, 0.95);
}

double thread_cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Ten seconds of a stereo tone, as 20-ms frames.
std::vector<std::vector<float>> stereo_frames() {
    std::vector<std::vector<float>> frames;
    double phase = 0;
    for (int i = 0; i < 500; ++i) frames.push_back(norvale::testing::sine(1000, 48000, 2, 960, 0.5F, phase));
    return frames;
}

void encoder_cpu(benchmark::State& state) {
    const auto frames = stereo_frames();
    auto encoder = audio::AudioEncoder::create(2, platform::SesKaynagi::System, 64000);
    if (!encoder) std::abort();
    std::vector<std::vector<std::uint8_t>> packets;
    double encode_seconds = 0;
    double decode_seconds = 0;
    for (auto _ : state) {
        packets.clear();
        const double before = thread_cpu_seconds();
        for (const auto& frame : frames) {
            auto packet = encoder->encode(frame);
            packets.emplace_back(packet->begin(), packet->end());
        }
        encode_seconds += thread_cpu_seconds() - before;
        auto decoder = audio::AudioDecoder::create(2);
        const double decode_start = thread_cpu_seconds();
        for (const auto& packet : packets) benchmark::DoNotOptimize(decoder->decode(packet).data());
        decode_seconds += thread_cpu_seconds() - decode_start;
    }
    const double sound_seconds = static_cast<double>(state.iterations()) * 10.0;
    state.counters["encoder_cpu_ms_per_s"] = encode_seconds * 1000 / sound_seconds;
    state.counters["ref_decoder_cpu_ms_per_s"] = decode_seconds * 1000 / sound_seconds;
}

}  // namespace

BENCHMARK(encoder_cpu)->Unit(benchmark::kMillisecond);
BENCHMARK(mouth_to_ear)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

BENCHMARK_MAIN();
