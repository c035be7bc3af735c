// The host's and the viewer's audio objects as the sessions' feature seams
// call them, over a real QUIC connection on 127.0.0.1 and PulseAudio
// servers of the test's own: the host's has an output but no microphone,
// the viewer's has both, and a third has no device at all.
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <gtest/gtest.h>

#include "core/audio/host_audio.hpp"
#include "core/audio/tests/sound_check.hpp"
#include "core/audio/viewer_audio.hpp"
#include "core/host/host_shared.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;
using norvale::testing::PulseServer;
using platform::linux_audio::pulse_audio_devices;

proto::SessionPerms all_perms() { return {true, true, true, true, true, true, true, true}; }

// The next item of `receiver` that is a `T`, within ten seconds.
template <class T, class Receiver>
rt::awaitable<std::optional<T>> next_of(Receiver& receiver) {
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (std::chrono::steady_clock::now() < deadline) {
        while (auto item = receiver.try_recv()) {
            if (auto* wanted = std::get_if<T>(&*item)) co_return std::move(*wanted);
        }
        co_await rt::sleep(20ms);
    }
    co_return std::nullopt;
}

struct Sides {
    norvale::testing::QuicLoopback loop;
    rt::mpsc::Receiver<host::HostEvent> host_events;
    rt::mpsc::Receiver<proto::HostMsg> host_messages;
    rt::mpsc::Receiver<viewer::ViewerEvent> viewer_events;
    host::SessionContext host_context;
    viewer::SessionContext viewer_context;
};

rt::awaitable<Result<Sides>> connect_sides() {
    auto connecting = norvale::testing::connect_quic_loopback();
    auto loop = co_await std::move(connecting);
    if (!loop) co_return std::unexpected(loop.error());
    auto [host_events_in, host_events] = rt::mpsc::unbounded<host::HostEvent>();
    auto [messages_in, messages] = rt::mpsc::unbounded<proto::HostMsg>();
    auto [viewer_events_in, viewer_events] = rt::mpsc::unbounded<viewer::ViewerEvent>();
    auto [viewer_messages_in, viewer_messages] = rt::mpsc::unbounded<proto::ViewerMsg>();
    auto shared = std::make_shared<host::HostShared>(nullptr, std::move(host_events_in), nullptr, host::HostParts{});
    host::SessionContext host_context{.session_id = 7,
                                      .connection = loop->host,
                                      .shared = std::move(shared),
                                      .perms = std::make_shared<host::SharedPerms>(all_perms()),
                                      .file_log = nullptr,
                                      .messages = std::move(messages_in),
                                      .protocol = 6};
    viewer::SessionContext viewer_context{.connection = loop->viewer,
                                          .messages = std::move(viewer_messages_in),
                                          .sink = {.events = std::move(viewer_events_in), .repaint = [] {}},
                                          .file_log = nullptr,
                                          .paste_failed = nullptr,
                                          .audio_level = 1.0F};
    co_return Sides{std::move(*loop),         std::move(host_events),  std::move(messages),
                    std::move(viewer_events), std::move(host_context), std::move(viewer_context)};
}

class SessionSidesTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!host_server.running() || !viewer_server.running() || !silent_server.running()) {
            GTEST_SKIP() << "pulseaudio could not be started";
        }
    }

    PulseServer host_server{{"module-null-sink sink_name=host_out"}};
    PulseServer viewer_server{{"module-null-sink sink_name=viewer_out", "module-null-source source_name=mic"}};
    PulseServer silent_server{{}};
    rt::Runtime runtime;
};

TEST_F(SessionSidesTest, TheHostsSoundPlaysAtTheViewerUntilAudioOutIsWithdrawnAndTheViewerTalks) {
    const auto outcome = runtime.block_on([](std::string host, std::string viewer) -> rt::awaitable<Result<void>> {
        auto connecting = connect_sides();
        auto sides = co_await std::move(connecting);
        if (!sides) co_return std::unexpected(sides.error());
        const auto executor = co_await rt::asio::this_coro::executor;
        const testing::TonePlayer tone(host);
        const testing::SinkListener listener(viewer);
        HostSessionAudio host_audio(sides->host_context, pulse_audio_devices(host), executor);
        ViewerSessionAudio viewer_audio(sides->viewer_context, pulse_audio_devices(viewer), executor);

        const host::AudioDevices devices = host_audio.audio_devices();
        EXPECT_TRUE(devices.system_sound_possible);
        EXPECT_FALSE(devices.output_missing_text.has_value());

        host_audio.report_audio(true);
        auto reported = next_of<host::host_event::AudioState>(sides->host_events);
        const auto state = co_await std::move(reported);
        EXPECT_TRUE(state && state->session_id == 7 && state->system_sound && !state->microphone);
        auto hearing = testing::heard_tone(listener, 15s);
        EXPECT_NEAR(co_await std::move(hearing), 1000.0, 20.0);

        proto::SessionPerms without_out = all_perms();
        without_out.audio_out = false;
        host_audio.permissions_changed(without_out);
        EXPECT_FALSE(host_audio.audio_state().system_sound);

        viewer_audio.report_audio(false, true);
        auto talking = next_of<viewer::viewer_event::AudioState>(sides->viewer_events);
        const auto viewer_state = co_await std::move(talking);
        EXPECT_TRUE(viewer_state && !viewer_state->remote && viewer_state->microphone && !viewer_state->error);
        viewer_audio.report_audio(false, false);
        auto quiet = next_of<viewer::viewer_event::AudioState>(sides->viewer_events);
        const auto quiet_state = co_await std::move(quiet);
        EXPECT_TRUE(quiet_state && !quiet_state->microphone);
        co_await rt::sleep(300ms);  // the encoder thread ends before the connection goes
        co_return Result<void>{};
    }(host_server.address(), viewer_server.address()));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
}

TEST_F(SessionSidesTest, MissingDevicesAreReportedOnBothSides) {
    const auto outcome = runtime.block_on([](std::string host, std::string silent) -> rt::awaitable<Result<void>> {
        auto connecting = connect_sides();
        auto sides = co_await std::move(connecting);
        if (!sides) co_return std::unexpected(sides.error());
        const auto executor = co_await rt::asio::this_coro::executor;
        HostSessionAudio host_audio(sides->host_context, pulse_audio_devices(silent), executor);
        ViewerSessionAudio viewer_audio(sides->viewer_context, pulse_audio_devices(host), executor);

        const host::AudioDevices devices = host_audio.audio_devices();
        EXPECT_FALSE(devices.system_sound_possible);
        EXPECT_EQ(devices.output_missing_text, "Bu bilgisayarda ses çıkış aygıtı bulunamadı.");

        host_audio.report_audio(true);
        auto noticed = next_of<proto::host_msg::Notice>(sides->host_messages);
        const auto notice = co_await std::move(noticed);
        EXPECT_TRUE(notice && notice->text == "Ses paylaşılamadı: ses çıkış aygıtı yok");
        auto reported = next_of<host::host_event::AudioState>(sides->host_events);
        const auto state = co_await std::move(reported);
        EXPECT_TRUE(state && !state->system_sound);

        auto switching = host_audio.switch_microphone(true);
        const Result<void> microphone = co_await std::move(switching);
        EXPECT_FALSE(microphone.has_value());
        if (!microphone) {
            EXPECT_EQ(microphone.error().full_text(), "mikrofon yok");
        }
        EXPECT_FALSE(host_audio.audio_state().microphone);

        // The viewer's server has a sink but no microphone either.
        viewer_audio.report_audio(true, true);
        auto viewer_reported = next_of<viewer::viewer_event::AudioState>(sides->viewer_events);
        const auto viewer_state = co_await std::move(viewer_reported);
        EXPECT_TRUE(viewer_state && viewer_state->remote && !viewer_state->microphone &&
                    viewer_state->error == "mikrofon yok");
        co_return Result<void>{};
    }(host_server.address(), silent_server.address()));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
}

}  // namespace
}  // namespace norvale::audio
