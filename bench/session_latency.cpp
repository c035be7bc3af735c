// Glass-to-glass latency of a whole session on loopback at 1920 × 1080: a
// painter client changes the entire Xvfb screen every frame and stamps each
// frame with its number, coded as black and white blocks; the real host
// (direct listener, production session runner, X11 capture) sends it to the
// real viewer (start_viewer), whose repaint callback reads the number out of
// every published picture. Latency is the first publication of a number
// minus its painting; delivered fps counts the painted frames that reached
// the window per second (the capturer may also catch a frame half painted,
// which `pictures_per_s` counts too). Printed beside the goal: p50 under
// 25 ms and at least 60 fps. The second case puts the viewer window (the
// built program) beside it: the same frames read from the window's pixels
// on a screen of its own against their publication in this process. The
// window is sized by its own layout rules so that the picture, below the
// toolbar, is shown 1:1, and that is checked on its pixels before timing.
#include <benchmark/benchmark.h>

#include <signal.h>
#include <stdlib.h>
#include <xcb/xcb.h>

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

#include "app/kit/theme.hpp"
#include "app/viewer_ui/rules.hpp"
#include "app/viewer_ui/toolbar.hpp"
#include "bench/direct_session.hpp"
#include "bench/numbered_desktop.hpp"
#include "bench/percentile.hpp"
#include "core/viewer/viewer.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "rt/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace {

using namespace std::chrono_literals;
using namespace norvale;
using Clock = std::chrono::steady_clock;

constexpr auto warm_up = 4s;
constexpr auto measured = 10s;
constexpr std::uint32_t frame_rate = bench::desktop_frame_rate;
constexpr double goal_p50_ms = 25;
constexpr double goal_fps = 60;

// The number coded in a published picture.
std::optional<std::uint32_t> read_number(const viewer::DecodedPicture& picture) {
    if (picture.width < bench::code_bits * bench::code_block_stride || picture.height < bench::code_block) {
        return std::nullopt;
    }
    return bench::read_number([&](int x, int y) {
        const ui_yazilim::Rgba& texel = picture.texels[(std::size_t(y) * picture.width) + std::size_t(x)];
        return (texel.r + texel.g + texel.b) / 3;
    });
}

// What a viewer's repaint callback, or the watcher of a window, saw.
struct Arrivals {
    std::mutex mutex;
    std::uint32_t last_number = 0;
    std::vector<double> latencies_ms;
    bool recording = false;

    // The first sight of each number, while recording: the time since it
    // was painted.
    void seen(std::optional<std::uint32_t> number, Clock::time_point at, const bench::PaintLog& paint_log) {
        std::lock_guard lock(mutex);
        if (!number || *number == last_number) return;
        last_number = *number;
        if (!recording) return;
        latencies_ms.push_back(std::chrono::duration<double, std::milli>(at - paint_log.when(*number)).count());
    }
};

// On each published picture, the time since its number was painted, while
// `arrivals` is recording.
viewer::Repaint arrival_recorder(std::shared_ptr<Arrivals> arrivals,
                                 std::shared_ptr<std::shared_ptr<viewer::ViewerShared>> shared_slot,
                                 const bench::PaintLog* paint_log) {
    return [arrivals, shared_slot, paint_log] {
        const auto shared = *shared_slot;
        if (!shared) return;
        const auto picture = shared->copy_picture();
        const auto arrived = Clock::now();
        if (!picture) return;
        arrivals->seen(read_number(*picture), arrived, *paint_log);
    };
}

void report_latency(benchmark::State& state, const std::vector<double>& latencies, std::uint64_t frames,
                    double seconds) {
    state.SetIterationTime(seconds);
    state.counters["p50_ms"] = bench::percentile(latencies, 0.50);
    state.counters["p95_ms"] = bench::percentile(latencies, 0.95);
    state.counters["p99_ms"] = bench::percentile(latencies, 0.99);
    state.counters["fps"] = double(latencies.size()) / seconds;
    state.counters["pictures_per_s"] = double(frames) / seconds;
    state.counters["goal_p50_ms"] = goal_p50_ms;
    state.counters["goal_fps"] = goal_fps;
}

// The latencies recorded over the measured time, and the pictures published
// in it.
std::pair<std::vector<double>, std::uint64_t> record_latencies(Arrivals& arrivals, viewer::ViewerShared& shared,
                                                               double& seconds) {
    {
        std::lock_guard lock(arrivals.mutex);
        arrivals.recording = true;
    }
    const std::uint64_t frames_before = shared.frame_seq();
    const auto started = Clock::now();
    std::this_thread::sleep_for(measured);
    seconds = std::chrono::duration<double>(Clock::now() - started).count();
    const std::uint64_t frames = shared.frame_seq() - frames_before;
    std::lock_guard lock(arrivals.mutex);
    arrivals.recording = false;
    return {arrivals.latencies_ms, frames};
}

// The screens: the viewer window's, made first, so that the desktop's, made
// after it, is $DISPLAY for the host in this process.
struct Screens {
    testing::XvfbServer viewer_screen{"2560x1440x24"};
    bench::NumberedDesktop desktop;
};

Screens& screens() {
    static Screens shared;
    return shared;
}

// The diagnostic viewer of this process: its session and what its repaint
// callback records.
struct RecordedViewer {
    viewer::ViewerHandle handle;
    std::shared_ptr<Arrivals> arrivals;
};

RecordedViewer start_recorded_viewer(rt::Runtime& runtime, const config::DataDir& home,
                                     const config::ConnectTarget& target, const bench::PaintLog& paint_log) {
    auto arrivals = std::make_shared<Arrivals>();
    auto shared_slot = std::make_shared<std::shared_ptr<viewer::ViewerShared>>();
    viewer::Repaint on_publish = arrival_recorder(arrivals, shared_slot, &paint_log);
    viewer::ViewerOptions options;
    options.password = std::string(bench::session_password);
    options.video = {
        .display = 0, .max_fps = frame_rate, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false};
    config::Config viewer_settings;
    viewer_settings.display_name = "gecikme-izleyici";
    auto handle = viewer::start_viewer(runtime.executor(), home, viewer_settings, target, options, on_publish);
    *shared_slot = handle.shared;
    return {std::move(handle), std::move(arrivals)};
}

void session_latency(benchmark::State& state) {
    auto& desktop = screens().desktop;
    if (!desktop.running()) return state.SkipWithError("no Xvfb");
    const bench::PrivateHome home;
    for (auto _ : state) {
        rt::Runtime host_runtime;
        rt::Runtime viewer_runtime;
        auto host = bench::start_direct_host(host_runtime, home.dir());
        if (!host) return state.SkipWithError(host.error().full_text().c_str());
        const auto target = config::parse_target(bench::direct_address(*host));
        auto viewer = start_recorded_viewer(viewer_runtime, home.dir(), target, desktop.log());

        std::this_thread::sleep_for(warm_up);
        if (viewer.handle.shared->frame_seq() == 0) return state.SkipWithError("no picture arrived");
        double seconds = 0;
        const auto [latencies, frames] = record_latencies(*viewer.arrivals, *viewer.handle.shared, seconds);
        viewer::send_viewer_command(viewer.handle.commands, viewer::viewer_command::Disconnect{});
        std::this_thread::sleep_for(500ms);
        report_latency(state, latencies, frames, seconds);
    }
}

BENCHMARK(session_latency)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

// Pixels of a window, read over XCB: `width` × `height` from (x, y) on, four
// bytes a pixel (blue, green, red, unused).
class WindowPixels {
public:
    WindowPixels(xcb_connection_t* connection, std::uint32_t window, int x, int y, int width, int height)
        : reply_(xcb_get_image_reply(connection,
                                     xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, std::int16_t(x),
                                                   std::int16_t(y), std::uint16_t(width), std::uint16_t(height), ~0U),
                                     nullptr),
                 &std::free),
          width_(width),
          complete_(reply_ && xcb_get_image_data_length(reply_.get()) >= width * height * 4) {}
    bool complete() const { return complete_; }
    // The brightness (0..255) at (x, y) of the part read.
    int luma(int x, int y) const {
        const std::uint8_t* p = xcb_get_image_data(reply_.get()) + ((std::size_t(y) * width_ + std::size_t(x)) * 4);
        return (p[0] + p[1] + p[2]) / 3;
    }

private:
    std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply_;
    int width_;
    bool complete_;
};

// The viewer window's inner size at which it shows a 1920 × 1080 picture
// 1:1, and where, by the window's own rules: the toolbar's height in the
// window's theme, the central area below it and the picture fitted into
// that. The window is as much taller than the picture as its toolbar is.
struct OneToOneWindow {
    int width = 0;
    int height = 0;
    viewer_ui::PictureRect picture;
};

OneToOneWindow one_to_one_window() {
    constexpr float picture_width = 1920;
    constexpr float picture_height = 1080;
    qel_cizici::UiContext context;
    (void)kit::tema_uygula(context);
    float toolbar = 0;
    (void)context.run_pass({ui_yazilim::Rect{0, 0, 1920, 1080}, {}}, 1,
                           [&] { toolbar = viewer_ui::viewer_toolbar_height(); });
    const float height = picture_height + toolbar;
    const auto area = viewer_ui::central_area(picture_width, height, toolbar, 0);
    return {int(picture_width), int(height),
            viewer_ui::picture_rect(area.left, area.top, area.width, area.height, picture_width, picture_height)};
}

// Watches the viewer window on its own screen: the code's row of its
// picture, whose top left corner is at `origin` in the window, read as often
// as the X server answers, and each number's first sight.
class WindowWatcher {
public:
    WindowWatcher(const std::string& display, std::uint32_t window, std::array<int, 2> origin,
                  const bench::PaintLog& paint_log, std::shared_ptr<Arrivals> arrivals)
        : connection_(xcb_connect(display.c_str(), nullptr)),
          window_(window),
          origin_(origin),
          paint_log_(paint_log),
          arrivals_(std::move(arrivals)) {}
    ~WindowWatcher() {
        stop_ = true;
        if (reader_.joinable()) reader_.join();
        xcb_disconnect(connection_);
    }
    WindowWatcher(const WindowWatcher&) = delete;
    WindowWatcher& operator=(const WindowWatcher&) = delete;

    // Whether the picture's code is shown at its painted size, within `wait`
    // (a read may catch a picture between two frames).
    bool shown_at_painted_size(std::chrono::milliseconds wait) {
        constexpr int inset = 8;
        const auto deadline = Clock::now() + wait;
        while (Clock::now() < deadline) {
            const WindowPixels code(connection_, window_, origin_[0], origin_[1], code_row_width + inset,
                                    bench::code_block + inset);
            if (code.complete() && bench::code_at_painted_size([&](int x, int y) { return code.luma(x, y); })) {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }
    void start() {
        reader_ = std::thread([this] { watch(); });
    }

private:
    static constexpr int code_row_width = bench::code_bits * bench::code_block_stride;

    void watch() {
        while (!stop_) {
            const WindowPixels row(connection_, window_, origin_[0], origin_[1] + (bench::code_block / 2),
                                   code_row_width, 1);
            const auto at = Clock::now();
            if (!row.complete()) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            arrivals_->seen(bench::read_number([&](int x, int y) { return row.luma(x, y - (bench::code_block / 2)); }),
                            at, paint_log_);
        }
    }

    xcb_connection_t* connection_;
    std::uint32_t window_;
    std::array<int, 2> origin_;
    const bench::PaintLog& paint_log_;
    std::shared_ptr<Arrivals> arrivals_;
    std::atomic<bool> stop_{false};
    std::thread reader_;
};

void report_window_latency(benchmark::State& state, const std::vector<double>& drawn,
                           const std::vector<double>& published) {
    const double seconds = std::chrono::duration<double>(measured).count();
    state.SetIterationTime(seconds);
    state.counters["window_p50_ms"] = bench::percentile(drawn, 0.50);
    state.counters["window_p95_ms"] = bench::percentile(drawn, 0.95);
    state.counters["publish_p50_ms"] = bench::percentile(published, 0.50);
    state.counters["publish_p95_ms"] = bench::percentile(published, 0.95);
    state.counters["added_p50_ms"] = bench::percentile(drawn, 0.50) - bench::percentile(published, 0.50);
    state.counters["goal_added_p50_ms"] = 1000.0 / frame_rate;
    state.counters["window_fps"] = double(drawn.size()) / seconds;
}

// The latencies both record over the measured time.
std::pair<std::vector<double>, std::vector<double>> record_side_by_side(Arrivals& first, Arrivals& second) {
    for (Arrivals* arrivals : {&first, &second}) {
        const std::lock_guard lock(arrivals->mutex);
        arrivals->recording = true;
    }
    std::this_thread::sleep_for(measured);
    const auto taken = [](Arrivals& arrivals) {
        const std::lock_guard lock(arrivals.mutex);
        arrivals.recording = false;
        return arrivals.latencies_ms;
    };
    return {taken(first), taken(second)};
}

// Glass to glass through the viewer window, read from its pixels, beside
// the publication in this process's diagnostic viewer of the same painted
// frames, both connected to the host at once. The goal: the window adds at
// most one 60 Hz frame at p50.
void window_latency(benchmark::State& state) {
    auto& [viewer_screen, desktop] = screens();
    if (!desktop.running() || !viewer_screen.running()) return state.SkipWithError("no Xvfb");
    const bench::PrivateHome home;
    const testing::TempDir window_home("norvale-pencere");
    const auto layout = one_to_one_window();
    if (layout.picture != viewer_ui::PictureRect{0, layout.picture.top, 1920, 1080}) {
        return state.SkipWithError("the window's layout scales the picture");
    }
    for (auto _ : state) {
        rt::Runtime host_runtime;
        rt::Runtime viewer_runtime;
        auto host = bench::start_direct_host(host_runtime, home.dir());
        if (!host) return state.SkipWithError(host.error().full_text().c_str());
        const std::string address = bench::direct_address(*host);
        auto viewer = start_recorded_viewer(viewer_runtime, home.dir(), config::parse_target(address), desktop.log());
        auto window = bench::open_window(NORVALE_EXE, address, viewer_screen.display(), window_home.path(),
                                         layout.width, layout.height);
        const auto shown = bench::shown_window_of(window->pid(), viewer_screen.display());
        if (!shown) return state.SkipWithError("the viewer window did not open");
        auto in_window = std::make_shared<Arrivals>();
        WindowWatcher watcher(viewer_screen.display(), *shown, {int(layout.picture.left), int(layout.picture.top)},
                              desktop.log(), in_window);
        // Past the first-seen device's toast, which shortens the picture's area.
        std::this_thread::sleep_for(warm_up + 5s);
        if (!watcher.shown_at_painted_size(2s)) return state.SkipWithError("the window does not show the picture 1:1");
        watcher.start();
        const auto [drawn, published] = record_side_by_side(*in_window, *viewer.arrivals);
        report_window_latency(state, drawn, published);
        window->send_signal(SIGTERM);
        (void)window->wait(15s);
        viewer::send_viewer_command(viewer.handle.commands, viewer::viewer_command::Disconnect{});
        std::this_thread::sleep_for(500ms);
    }
}

BENCHMARK(window_latency)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
