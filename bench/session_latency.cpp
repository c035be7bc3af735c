// Glass-to-glass latency of a whole session on loopback at 1920 × 1080: a
// painter client changes the entire Xvfb screen every frame and stamps each
// frame with its number, coded as black and white blocks; the real host
// (direct listener, production session runner, X11 capture) sends it to the
// real viewer (start_viewer), whose repaint callback reads the number out of
// every published picture. Latency is the first publication of a number
// minus its painting; delivered fps counts the painted frames that reached
// the window per second (the capturer may also catch a frame half painted,
// which `pictures_per_s` counts too). Printed beside the goal: p50 under
// 25 ms and at least 60 fps.
#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/percentile.hpp"
#include "core/config/helpers.hpp"
#include "core/host/admitted_session.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/service.hpp"
#include "core/viewer/viewer.hpp"
#include "rt/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;

constexpr auto warm_up = 4s;
constexpr auto measured = 10s;
constexpr std::uint32_t frame_rate = 60;
constexpr double goal_p50_ms = 25;
constexpr double goal_fps = 60;

// The frame number's code: one row of blocks along the top edge, one per bit.
constexpr int code_bits = 16;
constexpr int block = 64;
constexpr int block_stride = 96;
constexpr std::string_view password = "gecikme-olcumu";

// When each frame number was painted: stamped just before its code goes
// to the X server, so that no picture can show it earlier. Written by the
// painter, read by the viewer's decode thread.
class PaintLog {
public:
    explicit PaintLog(std::size_t capacity) : painted_ns_(capacity) {}
    void painting(std::uint32_t number) {
        painted_ns_[number % painted_ns_.size()].store(Clock::now().time_since_epoch().count(),
                                                       std::memory_order_release);
    }
    Clock::time_point when(std::uint32_t number) const {
        return Clock::time_point(
            Clock::duration(painted_ns_[number % painted_ns_.size()].load(std::memory_order_acquire)));
    }

private:
    std::vector<std::atomic<Clock::rep>> painted_ns_;
};

// Paints at `frame_rate`: stripes and a sweeping block that change the whole
// picture, and the frame number's code on top.
class NumberedDesktop {
public:
    NumberedDesktop() : painter_([this] { paint_until_stopped(); }) {}
    ~NumberedDesktop() {
        stop_ = true;
        painter_.join();
    }
    bool running() const { return server_.running(); }
    const PaintLog& log() const { return log_; }

private:
    void paint_until_stopped() {
        if (!server_.running()) return;
        testing::ScreenPainter painter(0x204060);
        auto next = Clock::now();
        for (std::uint32_t number = 1; !stop_; ++number) {
            std::vector<xcb_rectangle_t> stripes;
            for (std::int16_t y = block * 2; y < 1080; y += 20) stripes.push_back({0, y, 1920, 10});
            painter.fill(0x3060A0u + (number % 64), stripes);
            const xcb_rectangle_t sweep{std::int16_t((number * 23) % 1400), std::int16_t(200 + (number * 11) % 400),
                                        520, 480};
            painter.fill(0xE0E0E0u - 0x010101u * (number % 32), {&sweep, 1});
            std::vector<xcb_rectangle_t> ones, zeros;
            for (int bit = 0; bit < code_bits; ++bit) {
                const xcb_rectangle_t rect{std::int16_t(bit * block_stride), 0, block, block};
                ((number >> bit) & 1U ? ones : zeros).push_back(rect);
            }
            log_.painting(number % (1U << code_bits));
            painter.fill(0xFFFFFF, ones);
            painter.fill(0x000000, zeros);
            painter.sync();
            next += std::chrono::microseconds(1'000'000 / frame_rate);
            std::this_thread::sleep_until(next);
        }
    }

    testing::XvfbServer server_{"1920x1080x24"};
    PaintLog log_{1U << code_bits};
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// The number coded in a published picture; nothing when a block is neither
// clearly white nor clearly black (a picture between two frames).
std::optional<std::uint32_t> read_number(const viewer::DecodedPicture& picture) {
    if (picture.width < code_bits * block_stride || picture.height < block) return std::nullopt;
    std::uint32_t number = 0;
    for (int bit = 0; bit < code_bits; ++bit) {
        const std::size_t x = std::size_t(bit * block_stride + block / 2);
        const std::size_t at = (std::size_t(block / 2) * picture.width + x) * 4;
        const int luma = (picture.rgba[at] + picture.rgba[at + 1] + picture.rgba[at + 2]) / 3;
        if (luma > 200) {
            number |= 1U << bit;
        } else if (luma > 55) {
            return std::nullopt;
        }
    }
    return number;
}

// What the viewer's repaint callback saw.
struct Arrivals {
    std::mutex mutex;
    std::uint32_t last_number = 0;
    std::vector<double> latencies_ms;
    bool recording = false;
};

// Settings, keys and known devices of both ends in a folder of their own.
class PrivateHome {
public:
    PrivateHome() { ::setenv("NORVALE_HOME", folder_.path().c_str(), 1); }
    ~PrivateHome() { ::unsetenv("NORVALE_HOME"); }

private:
    testing::TempDir folder_{"norvale-bench"};
};

void session_latency(benchmark::State& state) {
    static NumberedDesktop desktop;
    if (!desktop.running()) return state.SkipWithError("no Xvfb");
    const PrivateHome home;
    for (auto _ : state) {
        rt::Runtime host_runtime;
        rt::Runtime viewer_runtime;

        config::Config host_settings;
        host_settings.direct_port = 0;
        host_settings.permanent_password_key = std::string(config::password_key(password));
        auto published = std::make_shared<config::ConfigPublisher>(host_settings);
        host::HostParts parts;
        parts.service = host::host_service;
        parts.run_session = host::admitted_session_runner({});
        auto host = host::start_host(host_runtime.executor(), published, std::move(parts));
        if (!host) return state.SkipWithError(host.error().full_text().c_str());
        while (host->control.direct_port() == 0) std::this_thread::sleep_for(10ms);
        const auto target = config::parse_target("127.0.0.1:" + std::to_string(host->control.direct_port()));

        auto arrivals = std::make_shared<Arrivals>();
        auto shared_slot = std::make_shared<std::shared_ptr<viewer::ViewerShared>>();
        const PaintLog* paint_log = &desktop.log();
        viewer::Repaint on_publish = [arrivals, shared_slot, paint_log] {
            const auto shared = *shared_slot;
            if (!shared) return;
            const auto picture = shared->copy_picture();
            const auto arrived = Clock::now();
            if (!picture) return;
            const auto number = read_number(*picture);
            std::lock_guard lock(arrivals->mutex);
            if (!number || *number == arrivals->last_number) return;
            arrivals->last_number = *number;
            if (!arrivals->recording) return;
            arrivals->latencies_ms.push_back(
                std::chrono::duration<double, std::milli>(arrived - paint_log->when(*number)).count());
        };
        viewer::ViewerOptions options;
        options.password = std::string(password);
        options.video = {.display = 0,
                         .max_fps = frame_rate,
                         .quality = proto::Quality::Balanced,
                         .max_width = 0,
                         .show_cursor = false};
        config::Config viewer_settings;
        viewer_settings.display_name = "gecikme-izleyici";
        auto handle = viewer::start_viewer(viewer_runtime.executor(), viewer_settings, target, options, on_publish);
        *shared_slot = handle.shared;

        std::this_thread::sleep_for(warm_up);
        if (handle.shared->frame_seq() == 0) return state.SkipWithError("no picture arrived");
        {
            std::lock_guard lock(arrivals->mutex);
            arrivals->recording = true;
        }
        const std::uint64_t frames_before = handle.shared->frame_seq();
        const auto started = Clock::now();
        std::this_thread::sleep_for(measured);
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        const std::uint64_t frames = handle.shared->frame_seq() - frames_before;
        std::vector<double> latencies;
        {
            std::lock_guard lock(arrivals->mutex);
            arrivals->recording = false;
            latencies = arrivals->latencies_ms;
        }
        viewer::send_viewer_command(handle.commands, viewer::viewer_command::Disconnect{});
        std::this_thread::sleep_for(500ms);

        state.SetIterationTime(seconds);
        state.counters["p50_ms"] = bench::percentile(latencies, 0.50);
        state.counters["p95_ms"] = bench::percentile(latencies, 0.95);
        state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
        state.counters["fps"] = double(latencies.size()) / seconds;
        state.counters["pictures_per_s"] = double(frames) / seconds;
        state.counters["goal_p50_ms"] = goal_p50_ms;
        state.counters["goal_fps"] = goal_fps;
    }
}

BENCHMARK(session_latency)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
