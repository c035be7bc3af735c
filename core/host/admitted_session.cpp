#include "core/host/admitted_session.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/host/receive_loop.hpp"
#include "core/host/session_services.hpp"
#include "core/host/session_setup.hpp"
#include "core/net/control_writer.hpp"
#include "proto/streams.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view log_target = "norvale_core::host";
// How long the end of a session waits for its command task and for the
// writer to empty its queue and see it delivered.
constexpr auto writer_drain_time = 300ms;
// The features' sound devices, asked on the blocking pool: the answer comes
// from the sound server, which may be slow or silent, and no runtime worker
// may wait for it. Without an answer in time the session has none.
rt::awaitable<AudioDevices> ask_sound_devices(std::shared_ptr<SessionFeatures> features,
                                              std::chrono::milliseconds limit) {
    auto asking = rt::run_blocking_for(limit, [features] { return features->audio_devices(); });
    Result<AudioDevices> answered = co_await std::move(asking);
    if (!answered) {
        log::warn(log_target, "ses aygıtları sorulamadı; oturum sessiz sürüyor",
                  {{"reason", answered.error().full_text()}});
        co_return AudioDevices{};
    }
    co_return std::move(*answered);
}

void apply_permissions(const SessionContext& context, SessionFeatures& features, proto::SessionPerms wanted) {
    context.perms->set(wanted);
    const proto::SessionPerms stored = context.perms->get();  // viewing stays on
    features.permissions_changed(stored);
    context.messages.send(proto::host_msg::Permissions{stored});
    context.shared->send_event(host_event::PermissionsChanged{.perms = stored, .session_id = context.session_id});
    context.shared->send_event(features.audio_state());
}

rt::awaitable<void> switch_microphone(SessionContext context, std::shared_ptr<SessionFeatures> features, bool on) {
    auto switching = features->switch_microphone(on);
    const Result<void> switched = co_await std::move(switching);
    if (!switched) {
        const std::string reason = switched.error().full_text();
        context.shared->send_event(host_event::Info{dil::bicimle(dil::cevir("Mikrofon açılamadı: {}"), {reason})});
    }
    const host_event::AudioState state = features->audio_state();
    context.messages.send(proto::host_msg::MicrophoneState{state.microphone});
    context.shared->send_event(state);
}

// Applies the window's commands to the session, one at a time, until the
// registry entry that sends them is gone or the session ends.
rt::awaitable<void> host_command_task(rt::mpsc::Receiver<SessionCommand> commands, SessionContext context,
                                      std::shared_ptr<SessionFeatures> features) {
    for (;;) {
        std::optional<SessionCommand> command = co_await commands.recv();
        if (!command) co_return;
        if (const auto* permissions = std::get_if<session_command::SetPermissions>(&*command)) {
            apply_permissions(context, *features, permissions->perms);
            continue;
        }
        const bool on = std::get<session_command::Microphone>(*command).on;
        auto switching = switch_microphone(context, features, on);
        co_await std::move(switching);
    }
}

// Hands one viewer-opened stream, once its kind byte is in, to the feature
// that owns its kind: a file list (kind 2) or an upload into a browsed
// folder (kind 4). Other kinds, a stream that ends before its kind byte and
// one whose session's features are gone are dropped.
rt::awaitable<void> hand_over_viewer_stream(quic::RecvStream stream, std::weak_ptr<SessionFeatures> features) {
    std::array<std::uint8_t, 1> kind{};
    auto reading = stream.read_exact(kind);
    if (auto read = co_await std::move(reading); !read) co_return;
    const std::shared_ptr<SessionFeatures> owner = features.lock();
    if (!owner) co_return;
    switch (static_cast<proto::StreamKind>(kind[0])) {
        case proto::StreamKind::FileList: owner->file_list_stream(std::move(stream)); break;
        case proto::StreamKind::FolderUpload: owner->upload_stream(std::move(stream)); break;
        default: break;  // not a kind the viewer opens in a session: dropped
    }
}

// Accepts the viewer's unidirectional streams until the connection closes.
// Each waits for its kind byte on a task of its own, so a stream that holds
// it back keeps no other waiting; none keeps the features alive after the
// session has let them go.
rt::awaitable<void> host_stream_acceptor(quic::Connection connection, std::weak_ptr<SessionFeatures> features) {
    const auto executor = co_await rt::asio::this_coro::executor;
    for (;;) {
        auto accepting = connection.accept_uni();
        Result<quic::RecvStream> stream = co_await std::move(accepting);
        if (!stream) co_return;
        (void)rt::spawn(executor, hand_over_viewer_stream(std::move(*stream), features));
    }
}

// Made afresh for each holder, so that no copy of the message sender stays
// behind in the session's own frame.
SessionContext session_context(const AdmittedSession& session, HostMsgSender messages) {
    return {.session_id = session.session_id,
            .connection = session.connection,
            .shared = session.shared,
            .perms = session.perms,
            .file_log = session.file_log,
            .messages = std::move(messages),
            .protocol = session.admission.protocol};
}

// The session's features, with the acceptor that hands them the viewer's
// streams (detached: it ends with the connection) and playback as admitted.
std::shared_ptr<SessionFeatures> start_features(const AdmittedSession& session, const HostMsgSender& messages,
                                                const rt::Executor& executor) {
    std::shared_ptr<SessionFeatures> features =
        start_session_features(session.shared->session_services(), session_context(session, messages));
    auto accepting = host_stream_acceptor(session.connection, features);
    (void)rt::spawn(executor, std::move(accepting));
    features->set_playback(session.admission.perms.audio_in);
    return features;
}

// The session's input and resize threads and the display they share; they
// start on the first display.
struct SessionThreads {
    std::shared_ptr<CurrentDisplay> display;
    std::optional<InputSender> input;
    std::optional<ResizeSender> resize;
};

SessionThreads spawn_session_threads(const AdmittedSession& session, const HostMsgSender& messages,
                                     SessionDevices& devices) {
    auto display = std::make_shared<CurrentDisplay>(initial_display(session.displays));
    return SessionThreads{.display = display,
                          .input = spawn_input_thread(display, messages, std::move(devices.make_injector)),
                          .resize = spawn_resize_thread(display, messages, std::move(devices.display_modes))};
}

// The video stops and held input is let go before the threads' channels
// close, so that no key stays pressed on the host.
void stop_session_threads(VideoSlot& video, SessionThreads& threads) {
    video.stop();
    threads.input->send(input_command::ReleaseAll{});
    threads.input.reset();
    threads.resize.reset();
}

// What the receive loop works on; the displays are the loop's from here on.
LoopSession loop_session(AdmittedSession& session, const HostMsgSender& messages, const SessionThreads& threads,
                         CaptureSource capture_source, std::shared_ptr<SessionFeatures> features,
                         AudioDevices audio_devices) {
    return LoopSession{.connection = session.connection,
                       .shared = session.shared,
                       .perms = session.perms,
                       .file_log = session.file_log,
                       .messages = messages,
                       .input = *threads.input,
                       .resize = *threads.resize,
                       .allow_resize = session.allow_resize,
                       .displays = std::move(session.displays),
                       .current_display = threads.display,
                       .capture_source = std::move(capture_source),
                       .features = std::move(features),
                       .audio_devices = std::move(audio_devices)};
}

}  // namespace

rt::awaitable<Result<SessionEnd>> run_admitted_session(AdmittedSession session, SessionDevices devices) {
    const auto executor = co_await rt::asio::this_coro::executor;
    net::ControlWriter<proto::HostMsg> writer(executor, std::move(session.control.send));
    const HostMsgSender messages = writer.messages();

    std::shared_ptr<SessionFeatures> features = start_features(session, messages, executor);
    auto asking = ask_sound_devices(features, session.shared->timings().blocking_wait);
    const AudioDevices audio_devices = co_await std::move(asking);
    auto commands = rt::spawn(
        executor, host_command_task(std::move(session.commands), session_context(session, messages), features));
    SessionThreads threads = spawn_session_threads(session, messages, devices);

    VideoSlot video;
    auto looping = host_receive_loop(
        session.control.recv,
        loop_session(session, messages, threads, std::move(devices.capture_source), features, audio_devices), video);
    Result<SessionEnd> end = co_await std::move(looping);

    const auto drain_end = std::chrono::steady_clock::now() + writer_drain_time;
    const auto drain_left = [drain_end] { return drain_end - std::chrono::steady_clock::now(); };
    stop_session_threads(video, threads);
    // The command task's last answer goes out before the stream ends.
    commands.abort();
    auto stopping = commands.join();
    (void)co_await rt::timeout(drain_left(), std::move(stopping));
    features.reset();
    auto draining = writer.drain(drain_left());
    if (co_await std::move(draining) == net::DrainEnd::cut_short) {
        log::debug(log_target, "oturumun son iletileri süresinde gönderilemedi");
    }
    co_return end;
}

SessionRunner admitted_session_runner(SessionDevices devices) {
    return [devices = std::move(devices)](AdmittedSession session) {
        return run_admitted_session(std::move(session), devices);
    };
}

}  // namespace norvale::host
