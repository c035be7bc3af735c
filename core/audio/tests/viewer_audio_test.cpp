// The viewer's audio object plugged into the real viewer session through its
// feature seam, over a real QUIC connection on 127.0.0.1: the test plays the
// host on the control stream and sends the host's sound with a session audio
// object of its own; each side has a PulseAudio server of the test's own.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/audio/tests/sound_check.hpp"
#include "core/audio/viewer_audio.hpp"
#include "core/viewer/session.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
using norvale::testing::PulseServer;
using platform::linux_audio::pulse_audio_devices;

// The seam filled with the audio object and nothing else.
class AudioFeatures : public viewer::SessionFeatures {
public:
    AudioFeatures(viewer::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                  rt::Executor executor)
        : SessionFeatures(context), audio_(std::move(context), std::move(devices), std::move(executor)) {}
    void set_volume(float level) override { audio_.set_volume(level); }
    void set_playback(bool on) override { audio_.set_playback(on); }
    void report_audio(bool system_sound, bool microphone) override { audio_.report_audio(system_sound, microphone); }

private:
    ViewerSessionAudio audio_;
};

class AudioServices : public viewer::ViewerServices {
public:
    AudioServices(std::shared_ptr<platform::AudioDevices> devices, rt::Executor executor)
        : devices_(std::move(devices)), executor_(std::move(executor)) {}
    quic::Task<Result<viewer::Route>> reach_by_id(config::Config, config::ConnectTarget,
                                                  viewer::EventSink) const override {
        co_return fail("no ID road in this test");
    }
    std::shared_ptr<viewer::SessionFeatures> start(viewer::SessionContext context) const override {
        return std::make_shared<AudioFeatures>(std::move(context), devices_, executor_);
    }

private:
    std::shared_ptr<platform::AudioDevices> devices_;
    rt::Executor executor_;
};

// The next message of the viewer that is a `T`.
template <class T>
rt::awaitable<std::optional<T>> next_message(quic::BiStream& control) {
    for (;;) {
        auto reading = proto::read_viewer_msg(control.recv);
        auto message = co_await rt::timeout(5s, std::move(reading));
        if (!message) co_return std::nullopt;
        if (auto* wanted = std::get_if<T>(&*message)) co_return std::move(*wanted);
    }
}

// The next event of the window that is a `T`.
template <class T>
rt::awaitable<std::optional<T>> next_event(viewer::EventReceiver& events) {
    for (;;) {
        auto receiving = events.recv();
        auto event = co_await rt::timeout(5s, std::move(receiving));
        if (!event || !*event) co_return std::nullopt;
        if (auto* wanted = std::get_if<T>(&**event)) co_return std::move(*wanted);
    }
}

rt::awaitable<void> write(quic::BiStream& control, proto::HostMsg message) {
    auto writing = proto::write_host_msg(control.send, message);
    EXPECT_TRUE((co_await std::move(writing)).has_value());
}

class ViewerAudioTest : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        if (!host_server.running() || !viewer_server.running()) GTEST_SKIP() << "pulseaudio could not be started";
    }

    PulseServer host_server{{"module-null-sink sink_name=host_out"}};
    PulseServer viewer_server{{"module-null-sink sink_name=viewer_out"}};
};

// With play_audio on, the host's first permissions start its sound, which
// the viewer plays; withdrawing audio_out silences it at once.
TEST_F(ViewerAudioTest, TheHostsSoundStartsByItselfAndStopsWhenWithdrawn) {
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
    const auto outcome =
        runtime.block_on([](config::DataDir home, std::string host, std::string viewer) -> rt::awaitable<Result<void>> {
            auto connecting = norvale::testing::connect_quic_loopback();
            auto loop = co_await std::move(connecting);
            if (!loop) co_return std::unexpected(loop.error());
            auto opening = loop->viewer.open_bi();
            auto control = co_await std::move(opening);
            if (!control) co_return std::unexpected(control.error());
            auto greeting = proto::write_viewer_msg(control->send, vm::StartVideo{});
            if (auto greeted = co_await std::move(greeting); !greeted) co_return greeted;
            auto accepting = loop->host.accept_bi();
            auto host_control = co_await std::move(accepting);
            if (!host_control) co_return std::unexpected(host_control.error());
            auto first = proto::read_viewer_msg(host_control->recv);
            (void)co_await std::move(first);

            const testing::TonePlayer tone(host);
            const testing::SinkListener listener(viewer);
            const auto executor = co_await rt::asio::this_coro::executor;
            viewer::ViewerOptions options;
            options.play_audio = true;
            viewer::EstablishedSession established{
                .route = {loop->viewer, "doğrudan IP (127.0.0.1:24318)"},
                .accepted = {.control = std::move(*control), .fingerprint = "", .host = {}, .support_label = ""},
                .settings = config::Config{},
                .home = std::move(home),
                .target = {config::ConnectTarget::Kind::address, "127.0.0.1:24318"},
                .options = options};
            auto [commands, command_receiver] = rt::mpsc::unbounded<viewer::ViewerCommand>();
            auto [events_in, events] = rt::mpsc::unbounded<viewer::ViewerEvent>();
            auto running = rt::spawn(
                executor, viewer::run_session(std::move(established), command_receiver,
                                              viewer::EventSink{std::move(events_in), nullptr},
                                              std::make_shared<viewer::ViewerShared>(),
                                              std::make_shared<AudioServices>(pulse_audio_devices(viewer), executor)));

            auto host_audio = SessionAudio::create(loop->host, pulse_audio_devices(host));
            co_await write(*host_control, hm::HostInfo{.protocol = 6, .resize_allowed = false});
            co_await write(*host_control, hm::Permissions{{true, true, true, true, true, true, true, true}});
            auto asked = next_message<vm::AudioRequest>(*host_control);
            const auto request = co_await std::move(asked);
            EXPECT_TRUE(request && request->system_sound && !request->microphone);
            auto reported = next_event<viewer::viewer_event::AudioState>(events);
            const auto state = co_await std::move(reported);
            EXPECT_TRUE(state && state->remote && !state->microphone && !state->error);

            auto starting = rt::run_blocking([host_audio] { return host_audio->set_system_audio_send(true); });
            const Result<void> started = co_await std::move(starting);
            if (!started) co_return std::unexpected(started.error());
            auto hearing = testing::heard_tone(listener, 15s);
            EXPECT_NEAR(co_await std::move(hearing), 1000.0, 20.0);

            co_await write(*host_control, hm::Permissions{{true, true, true, true, true, false, true, true}});
            auto withdrawn = next_message<vm::AudioRequest>(*host_control);
            const auto stop = co_await std::move(withdrawn);
            EXPECT_TRUE(stop && !stop->system_sound);
            co_await rt::sleep(300ms);  // what the sink had queued plays out
            unsigned rate = 0;
            const auto tail = listener.last(200ms, rate);
            EXPECT_TRUE(tail && norvale::testing::rms(*tail) < 0.01) << "the viewer's playback stopped";

            (void)host_audio->set_system_audio_send(false);
            commands.send(viewer::viewer_command::Disconnect{});
            auto joining = running.join();
            (void)co_await rt::timeout(5s, std::move(joining));
            co_await rt::sleep(300ms);  // the encoder and decoder threads end
            co_return Result<void>{};
        }(home_dir, host_server.address(), viewer_server.address()));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
}

}  // namespace
}  // namespace norvale::audio
