// Session audio on loopback, run by hand. Mouth to ear: the time from a tone
// burst handed to the host's sink to its onset on the viewer's sink monitor,
// through capture, Opus, QUIC datagrams, the jitter track and playback (p50
// and p95 in ms). Beside it, measured in the same run and the same way: the
// host's sink to its own monitor, the device layer's share alone. And the
// encoder's CPU time per second of stereo sound beside the decoder's.
//
// The run also prints the budget by stage, each stage's p50 and its share of
// the mouth-to-ear p50, from where the burst's onset is seen on its way:
//   capture fragment   handed to the host's sink, until the session's capture
//                      gets its first loud buffer (the host's device layer)
//   framing            until the frame holding it is complete
//   encode             until its packet, decoded, is loud at the viewer, less
//                      the network's share
//   network            a probe datagram's one-way time, sent with the burst
//   jitter track start until the viewer's device takes it from the playback
//                      buffer, less the playback buffer's share
//   playback buffer    the sound queued ahead of it when its packet arrives
//   device             until the viewer's sink monitor hears it
// The rules leave the 20 ms frame, the track's start after its third packet
// (the sound queued ahead) and the device layer.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.hpp"
#include "core/audio/audio_threads.hpp"
#include "core/audio/capture_framer.hpp"
#include "core/audio/opus_codec.hpp"
#include "core/audio/session_audio.hpp"
#include "core/audio/sources.hpp"
#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/platform/linux/audio/tests/pulse_server.hpp"
#include "proto/streams.hpp"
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

double ms_between(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Silence, and a 1 kHz burst from each start() on; remembers when the first
// samples of the burst were handed over.
class BurstPlayer {
public:
    void start() { wanted_.store(true); }
    std::optional<Clock::time_point> started() {
        const std::lock_guard lock(mutex_);
        return started_;
    }
    // The silence between bursts is sound too: it plays in its turn.
    std::size_t fill(std::span<float> out) {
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
        return out.size();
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

// The moment of the first loud samples since forget(), with a figure noted
// beside it.
class OnsetListener {
public:
    void heard(std::span<const float> samples, double figure = 0) {
        const bool loud = std::any_of(samples.begin(), samples.end(), [](float s) { return std::abs(s) > 0.1F; });
        const std::lock_guard lock(mutex_);
        if (loud && !onset_) {
            onset_ = Clock::now();
            figure_ = figure;
        }
    }
    std::optional<Clock::time_point> onset() {
        const std::lock_guard lock(mutex_);
        return onset_;
    }
    double figure() {
        const std::lock_guard lock(mutex_);
        return figure_;
    }
    void forget() {
        const std::lock_guard lock(mutex_);
        onset_.reset();
    }

private:
    std::mutex mutex_;
    std::optional<Clock::time_point> onset_;
    double figure_ = 0;
};

platform::SesTutamaci listen(const std::string& server, const std::shared_ptr<OnsetListener>& listener) {
    auto capture = pulse_audio_devices(server)->ses_yakalamayi_baslat(
        platform::SesKaynagi::System,
        [listener](std::span<const float> samples, std::uint32_t, std::uint8_t) { listener->heard(samples); });
    if (!capture) std::abort();
    return std::move(*capture);
}

// A server's devices whose streams are watched: each captured buffer marks
// `captured` and also goes through a framer of the bench's own, which
// completes the frame holding the onset when the session's framer does and
// marks `framed`; each playback fill marks `played`.
class WatchedDevices final : public platform::AudioDevices {
public:
    explicit WatchedDevices(const std::string& server) : real_(pulse_audio_devices(server)) {}

    Result<platform::SesTutamaci> ses_yakalamayi_baslat(platform::SesKaynagi source,
                                                        platform::OnSamples on_samples) override {
        auto [frames_in, frames] = rt::mpsc::unbounded<audio::Frame>();
        return real_->ses_yakalamayi_baslat(
            source,
            [inner = std::move(on_samples), captured = captured, framed = framed, frames = std::move(frames),
             framer = audio::make_capture_framer(std::move(frames_in), audio::source_settings(source).channels)](
                std::span<const float> samples, std::uint32_t rate, std::uint8_t channels) mutable {
                inner(samples, rate, channels);
                captured->heard(samples);
                audio::feed_capture_samples(framer, samples, rate, channels);
                while (auto frame = frames.try_recv()) framed->heard(*frame);
            });
    }
    Result<platform::Playback> ses_oynatmayi_baslat(platform::FillSamples fill) override {
        return real_->ses_oynatmayi_baslat([inner = std::move(fill), played = played](std::span<float> out) mutable {
            const std::size_t sound = inner(out);
            played->heard(out);
            return sound;
        });
    }
    platform::SesAygitlari ses_aygiti_var_mi() override { return real_->ses_aygiti_var_mi(); }

    const std::shared_ptr<OnsetListener> captured = std::make_shared<OnsetListener>();
    const std::shared_ptr<OnsetListener> framed = std::make_shared<OnsetListener>();
    const std::shared_ptr<OnsetListener> played = std::make_shared<OnsetListener>();

private:
    std::shared_ptr<platform::AudioDevices> real_;
};

// A datagram that is no audio datagram (those are longer): the time it was
// sent, for the network's share.
constexpr std::uint8_t probe_kind = 0xEE;
using Probe = std::array<std::uint8_t, 1 + sizeof(std::int64_t)>;

Probe probe_now() {
    Probe probe{probe_kind};
    const std::int64_t sent = Clock::now().time_since_epoch().count();
    std::memcpy(probe.data() + 1, &sent, sizeof(sent));
    return probe;
}

// The viewer's arrivals: each audio packet is decoded by a decoder of the
// watch's own, the first loud one marking `arrived` with the sound queued in
// the playback buffer before it (ms); each probe gives its transit time.
struct Arrivals {
    OnsetListener arrived;
    std::mutex mutex;
    std::optional<double> transit_ms;
    std::unique_ptr<audio::AudioDecoder> decoder = audio::AudioDecoder::create(2);
};

// What the session does with a datagram once its playback runs, watched.
rt::awaitable<void> receive_watched(quic::Connection connection, audio::AudioReceiveSide& side,
                                    std::shared_ptr<Arrivals> arrivals) {
    for (;;) {
        auto reading = connection.read_datagram();
        const Result<std::vector<std::uint8_t>> datagram = co_await std::move(reading);
        if (!datagram) co_return;
        if (datagram->size() == Probe{}.size() && datagram->front() == probe_kind) {
            std::int64_t sent = 0;
            std::memcpy(&sent, datagram->data() + 1, sizeof(sent));
            const std::lock_guard lock(arrivals->mutex);
            arrivals->transit_ms = ms_between(Clock::time_point(Clock::duration(sent)), Clock::now());
            continue;
        }
        const auto audio = proto::decode_audio_datagram(*datagram);
        if (!audio) continue;
        const double queued_ms = static_cast<double>(side.buffer().queued()) / (48.0 * side.buffer().channels());
        arrivals->arrived.heard(arrivals->decoder->decode(audio->payload), queued_ms);
        side.deliver(audio::DecoderMessage{.source = static_cast<platform::SesKaynagi>(audio->source),
                                           .channels = audio->channels,
                                           .sequence = audio->sequence,
                                           .packet = audio::Packet(audio->payload.begin(), audio->payload.end())});
    }
}

// The stages in the order the sound passes them.
constexpr std::array stage_names{"capture fragment",   "framing",         "encode", "network",
                                 "jitter track start", "playback buffer", "device"};
constexpr std::size_t stage_count = stage_names.size();

struct Measured {
    std::vector<double> session;  // mouth to ear
    std::vector<double> local;    // the host's sink to its own monitor
    std::array<std::vector<double>, stage_count> stages;
};

void print_budget(const Measured& measured) {
    const double total = bench::percentile(measured.session, 0.5);
    std::printf("budget by stage (p50 of %zu bursts; mouth to ear p50 %.1f ms, device layer alone %.1f ms)\n",
                measured.session.size(), total, bench::percentile(measured.local, 0.5));
    double sum = 0;
    for (std::size_t stage = 0; stage < stage_count; ++stage) {
        const double ms = bench::percentile(measured.stages[stage], 0.5);
        sum += ms;
        std::printf("  %-18s %6.1f ms  %5.1f %%\n", stage_names[stage], ms, total > 0 ? 100 * ms / total : 0.0);
    }
    std::printf("  %-18s %6.1f ms\n", "sum of stages", sum);
}

rt::awaitable<void> measure_bursts(std::string host_address, std::string viewer_address, Measured& measured) {
    auto connecting = norvale::testing::connect_quic_loopback();
    auto loop = co_await std::move(connecting);
    if (!loop) std::abort();
    auto player = std::make_shared<BurstPlayer>();
    auto playing = pulse_audio_devices(host_address)->ses_oynatmayi_baslat([player](std::span<float> out) {
        return player->fill(out);
    });
    auto at_host = std::make_shared<OnsetListener>();
    auto at_viewer = std::make_shared<OnsetListener>();
    const platform::SesTutamaci host_ear = listen(host_address, at_host);
    const platform::SesTutamaci viewer_ear = listen(viewer_address, at_viewer);
    auto host_devices = std::make_shared<WatchedDevices>(host_address);
    auto viewer_devices = std::make_shared<WatchedDevices>(viewer_address);
    auto sending = audio::SessionAudio::create(loop->host, host_devices);
    auto opening = rt::run_blocking([viewer_devices] { return audio::AudioReceiveSide::start(*viewer_devices); });
    auto receiving = co_await std::move(opening);
    if (!receiving || !playing) std::abort();
    auto arrivals = std::make_shared<Arrivals>();
    const auto executor = co_await rt::asio::this_coro::executor;
    rt::TaskGroup tasks(executor);
    tasks.spawn(receive_watched(loop->viewer, **receiving, arrivals));
    auto starting = rt::run_blocking([sending] { return sending->set_system_audio_send(true); });
    const Result<void> started_sending = co_await std::move(starting);
    if (!started_sending) std::abort();
    co_await rt::sleep(warm_up);
    const std::array<OnsetListener*, 6> onsets{at_host.get(),
                                               at_viewer.get(),
                                               host_devices->captured.get(),
                                               host_devices->framed.get(),
                                               &arrivals->arrived,
                                               viewer_devices->played.get()};
    for (int i = 0; i < bursts; ++i) {
        player->forget();
        for (OnsetListener* onset : onsets) onset->forget();
        {
            const std::lock_guard lock(arrivals->mutex);
            arrivals->transit_ms.reset();
        }
        player->start();
        (void)loop->host.send_datagram(probe_now());
        co_await rt::sleep(burst_period);
        const auto started = player->started();
        const auto local = at_host->onset();
        const auto heard = at_viewer->onset();
        const auto captured = host_devices->captured->onset();
        const auto framed = host_devices->framed->onset();
        const auto arrived = arrivals->arrived.onset();
        const auto played = viewer_devices->played->onset();
        std::optional<double> transit;
        {
            const std::lock_guard lock(arrivals->mutex);
            transit = arrivals->transit_ms;
        }
        if (!started || !local || !heard || !captured || !framed || !arrived || !played || !transit) continue;
        const double queued = arrivals->arrived.figure();
        measured.local.push_back(ms_between(*started, *local));
        measured.session.push_back(ms_between(*started, *heard));
        const std::array<double, stage_count> shares{ms_between(*started, *captured),
                                                     ms_between(*captured, *framed),
                                                     ms_between(*framed, *arrived) - *transit,
                                                     *transit,
                                                     ms_between(*arrived, *played) - queued,
                                                     queued,
                                                     ms_between(*played, *heard)};
        for (std::size_t stage = 0; stage < stage_count; ++stage) measured.stages[stage].push_back(shares[stage]);
    }
    (void)sending->set_system_audio_send(false);
    co_await tasks.close();  // the receiving task uses the playback until here
    receiving->reset();
    co_await rt::sleep(300ms);
}

void mouth_to_ear(benchmark::State& state) {
    const norvale::testing::PulseServer host({"module-null-sink sink_name=host_out"});
    const norvale::testing::PulseServer viewer({"module-null-sink sink_name=viewer_out"});
    if (!host.running() || !viewer.running()) {
        state.SkipWithError("pulseaudio could not be started");
        return;
    }
    Measured measured;
    for (auto _ : state) {
        rt::Runtime runtime;
        (void)runtime.block_on(measure_bursts(host.address(), viewer.address(), measured));
        state.SetIterationTime(static_cast<double>(bursts));
    }
    print_budget(measured);
    state.counters["bursts_heard"] = static_cast<double>(measured.session.size());
    state.counters["p50_ms"] = bench::percentile(measured.session, 0.5);
    state.counters["p95_ms"] = bench::percentile(measured.session, 0.95);
    state.counters["ref_local_p50_ms"] = bench::percentile(measured.local, 0.5);
    state.counters["ref_local_p95_ms"] = bench::percentile(measured.local, 0.95);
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
