// A real host for the tests of this module: start_host with the real service
// loop, listening directly on a port the system picks unless a test says
// otherwise, and the production session runner driving a recording input
// injector, a scripted screen and display modes that never change. Scripted
// viewers connect to it over 127.0.0.1, by default through a side door that
// outlives settings changes.
#pragma once

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/admitted_session.hpp"
#include "core/host/connection.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/service.hpp"
#include "core/host/session.hpp"
#include "core/host/session_services.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/recording_input.hpp"
#include "tests/support/scripted_screen.hpp"
#include "tests/support/scripted_viewer.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/threads.hpp"

namespace norvale::host::testing {

using namespace std::chrono_literals;
using norvale::testing::eventually;
using norvale::testing::HostAnswers;
using norvale::testing::ScriptedViewer;
using norvale::testing::ViewerScript;

// A viewer that sends a valid SPAKE2 message and then never confirms: it
// holds its handshake's place until the host stops waiting.
inline ViewerScript silent_after_hello(std::string password) {
    ViewerScript script;
    script.password = std::move(password);
    script.confirms = false;
    return script;
}

// Short enough that a test of a silent viewer ends soon, long enough that a
// real viewer's handshake fits on a machine busy with other tests.
inline HostTimings fast_timings() {
    return HostTimings{
        .control_stream_wait = 2s,
        .hello_wait = 2s,
        .approval_wait = 10s,
        .refusal_linger = 2s,
        .auth = {.proof_stream_wait = 2s, .proof_frame_wait = 2s, .confirm_wait = 2s, .wrong_password_pause = 1ms},
        .listener = {.busy_pause = 20ms, .busy_window = 300ms, .close_wait = 500ms}};
}

// Counts the keep-awake requests in force: 1 while any session runs, else 0.
class CountingAwake : public platform::AwakeBackend {
public:
    explicit CountingAwake(std::shared_ptr<std::atomic<int>> in_force) : in_force_(std::move(in_force)) {}
    void request() override { ++*in_force_; }
    void release() override { --*in_force_; }

private:
    std::shared_ptr<std::atomic<int>> in_force_;
};

class HostTest : public norvale::testing::TempHome {
protected:
    void TearDown() override {
        // Sessions still running end in order, so that their threads end too.
        if (host_handle) {
            control().end_all_sessions();
            const auto deadline = std::chrono::steady_clock::now() + 5s;
            while (control().active_sessions() != 0 && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::sleep_for(5ms);
            }
        }
        connected_viewers.clear();
        if (host_runtime) host_runtime->shutdown();
        host_handle.reset();
        host_runtime.reset();
        TempHome::TearDown();
    }

    // Starts the host with the default settings changed by `change` and
    // returns at once. The default settings listen on a port the system picks.
    template <class Change>
    void launch(Change change, HostTimings timings = fast_timings(), HandshakeLimits handshakes = {},
                std::shared_ptr<const SupportRoad> support = nullptr) {
        // The host's debug lines are what a refused viewer leaves behind.
        ASSERT_TRUE(log::open_file(temp_root / "norvale.log", 1 << 20).has_value());
        log::set_filter(log::Filter::parse("debug"));
        config::Config settings;
        settings.id = "123456789";
        settings.display_name = "test-host";
        settings.direct_port = 0;
        change(settings);
        settings_publisher = std::make_shared<config::ConfigPublisher>(home_dir, settings);
        host_runtime = std::make_unique<rt::Runtime>(rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
        HostParts parts{
            .service = host_service,
            .run_session = admitted_session_runner(devices()),
            .support = std::move(support),
            .registration = launch_registration,
            .services = session_services,
            .timings = timings,
            .handshakes = handshakes,
            .keep_awake = platform::KeepAwakeOwner(awake_backend ? std::move(awake_backend)
                                                                 : std::make_unique<CountingAwake>(awake_requests))};
        auto started = start_host(host_runtime->executor(), settings_publisher, std::move(parts));
        ASSERT_TRUE(started.has_value()) << started.error().full_text();
        host_handle = std::move(*started);
    }

    // launch, then waits for the first pass: its status line (kept in
    // `first_status`) and, when the settings want one, the direct listener.
    // Opens the side door: an endpoint of the test's own with the host's
    // accept loop on it, which, unlike the direct listener and like the
    // endpoint of a reach, no settings change closes.
    template <class Change>
    void start(Change change, HostTimings timings = fast_timings(), HandshakeLimits handshakes = {},
               std::shared_ptr<const SupportRoad> support = nullptr) {
        launch(change, timings, handshakes, std::move(support));
        first_status = wait_event<host_event::Status>();
        auto side_door = run(bind_direct_listener(shared().server_config(), 0));
        ASSERT_TRUE(side_door.has_value()) << side_door.error().full_text();
        side_door_port = side_door->port;
        (void)rt::spawn(host_runtime->executor(), host_accept_loop(std::move(side_door->endpoint), wiring()));
        const config::Config settings = settings_publisher->current();
        if (!settings.accept_incoming || !settings.direct_listen) return;
        ASSERT_TRUE(eventually([&] { return control().direct_port() != 0; })) << "no direct listener";
        listener_port = static_cast<std::uint16_t>(control().direct_port());
    }
    void start() {
        start([](config::Config&) {});
    }

    // Publishes the current settings changed by `change`, as the windows do.
    template <class Change>
    void change_settings(Change change) {
        config::Config settings = settings_publisher->current();
        change(settings);
        settings_publisher->publish(std::move(settings));
    }

    // What a window drives.
    const HostControl& control() { return host_handle->control; }
    // The host's internal wiring, for what the control object does not offer.
    HostShared& shared() { return *wiring_of(host_handle->control); }
    const std::shared_ptr<HostShared>& wiring() { return wiring_of(host_handle->control); }

    // The sessions' input goes to input_script, their capture to scripted_screen; display
    // modes are asked for in fit_requests and never change.
    SessionDevices devices() {
        return {.make_injector =
                    [script = input_script] { return std::make_unique<norvale::testing::RecordingInput>(script); },
                .display_modes = {.fit = [fits = fit_requests](const platform::MonitorInfo&, std::uint32_t width,
                                                               std::uint32_t height, const platform::MonitorInfo&)
                                      -> Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> {
                                      fits->add({width, height});
                                      return std::nullopt;
                                  },
                                  .restore = [](const platform::MonitorInfo&) {}},
                .capture_source = scripted_screen.source()};
    }

    template <class T>
    rt::FlatResult<T> run(rt::awaitable<T> task) {
        return host_runtime->block_on(std::move(task));
    }

    // A viewer connected through the side door, kept until the test ends;
    // `source` (on 127.0.0.0/8) plays the machine it comes from.
    std::shared_ptr<ScriptedViewer> viewer(std::string_view source = norvale::testing::loopback_source) {
        return viewer_at(side_door_port, source);
    }
    std::shared_ptr<ScriptedViewer> viewer_at(std::uint16_t port,
                                              std::string_view source = norvale::testing::loopback_source) {
        ScriptedViewer connected = norvale::testing::checked(run(ScriptedViewer::connect(home_dir, port, source)));
        connected_viewers.push_back(std::make_shared<ScriptedViewer>(std::move(connected)));
        return connected_viewers.back();
    }

    static quic::Task<HostAnswers> handshake_of(std::shared_ptr<ScriptedViewer> viewer, ViewerScript script) {
        co_return co_await viewer->handshake(std::move(script));
    }
    HostAnswers handshake(std::shared_ptr<ScriptedViewer> viewer, ViewerScript script) {
        return *run(handshake_of(std::move(viewer), std::move(script)));
    }
    // The handshake as a task of its own, for viewers that wait on the host.
    rt::JoinHandle<HostAnswers> handshake_task(std::shared_ptr<ScriptedViewer> viewer, ViewerScript script) {
        return rt::spawn(host_runtime->executor(), handshake_of(std::move(viewer), std::move(script)));
    }

    // The next event of kind E; events of other kinds before it are dropped.
    template <class E>
    E wait_event(std::chrono::milliseconds limit = 10s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = host_handle->events.recv_for(deadline - std::chrono::steady_clock::now());
            if (!event) break;
            if (auto* wanted = std::get_if<E>(&*event)) return std::move(*wanted);
        }
        ADD_FAILURE() << "no such host event in time";
        return E{};
    }

    // The log written so far.
    std::string log_text() { return slurp(temp_root / "norvale.log"); }
    // Whether `text` shows up in the log within a few seconds.
    bool log_shows(const std::string& text) {
        return eventually([&] { return log_text().find(text) != std::string::npos; });
    }
    // How many connections the log says ended before their session with
    // `end_text`.
    std::size_t ended_with(std::string_view end_text) {
        const std::string text = log_text();
        const std::string line = "reason=\"" + std::string(end_text) + "\"";
        std::size_t count = 0;
        for (auto at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++count;
        return count;
    }

    // What the sessions' resize threads were asked to fit, in order.
    struct Fits {
        void add(std::pair<std::uint32_t, std::uint32_t> size) {
            std::lock_guard lock(mutex);
            sizes.push_back(size);
        }
        std::vector<std::pair<std::uint32_t, std::uint32_t>> get() const {
            std::lock_guard lock(mutex);
            return sizes;
        }
        mutable std::mutex mutex;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes;
    };
    std::shared_ptr<Fits> fit_requests = std::make_shared<Fits>();
    // The sessions' features; none unless a test sets them before start().
    std::shared_ptr<const SessionServices> session_services;
    std::shared_ptr<norvale::testing::InputScript> input_script = std::make_shared<norvale::testing::InputScript>();
    norvale::testing::ScriptedScreen scripted_screen;  // outlives the runtime and the sessions' threads
    std::shared_ptr<config::ConfigPublisher> settings_publisher;
    std::unique_ptr<rt::Runtime> host_runtime;
    std::optional<HostHandle> host_handle;
    // Given to the host's parts at launch; none by default.
    RegistrationTask launch_registration;
    std::optional<host_event::Status> first_status;
    std::uint16_t side_door_port = 0;
    std::uint16_t listener_port = 0;  // the direct listener's, as start() saw it
    std::vector<std::shared_ptr<ScriptedViewer>> connected_viewers;
    std::shared_ptr<std::atomic<int>> awake_requests = std::make_shared<std::atomic<int>>(0);
    // The keep-awake backend, when a test sets one before start(); else one
    // counting into awake_requests.
    std::unique_ptr<platform::AwakeBackend> awake_backend;
};

// The peak resident memory of this process so far, in KiB.
inline long peak_rss_kib() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace norvale::host::testing
