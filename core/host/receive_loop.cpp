#include "core/host/receive_loop.hpp"

#include <chrono>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <variant>

#include "base/overloaded.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/host/message_plan.hpp"
#include "core/host/permission_check.hpp"
#include "core/host/video_flow.hpp"
#include "core/net/connection_end.hpp"
#include "core/platform/session_actions.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

namespace vm = proto::viewer_msg;
using namespace std::chrono_literals;

// How long the notice that the computer restarts has to leave first.
constexpr auto restart_notice_time = 400ms;

// The next frame, or how the connection closed; `closing_first` decides
// which of the two is looked at first when both are ready.
using NextMessage = std::variant<Result<proto::ViewerMsg>, quic::ConnectionClose>;

rt::awaitable<NextMessage> next_message(quic::Connection connection, quic::RecvStream& control, bool closing_first) {
    auto closing = connection.closed();
    auto reading = proto::read_viewer_msg(control);
    if (closing_first) {
        auto first = co_await rt::first_of(std::move(closing), std::move(reading));
        if (first.index() == 0) co_return std::move(std::get<0>(first));
        co_return std::move(std::get<1>(first));
    }
    auto first = co_await rt::first_of(std::move(reading), std::move(closing));
    if (first.index() == 1) co_return std::move(std::get<1>(first));
    co_return std::move(std::get<0>(first));
}

const proto::VideoSettings* video_request(const proto::ViewerMsg& message) {
    if (const auto* start = std::get_if<vm::StartVideo>(&message)) return &start->settings;
    if (const auto* update = std::get_if<vm::UpdateVideo>(&message)) return &update->settings;
    return nullptr;
}

bool is_restart(const proto::ViewerMsg& message) {
    const auto* command = std::get_if<vm::SystemCommand>(&message);
    return command != nullptr && command->action == proto::SystemAction::Restart;
}

VideoSession video_session(const LoopSession& session) {
    return {.connection = session.connection,
            .monitors = session.displays,
            .current_display = session.current_display,
            .messages = session.messages,
            .events = session.shared->events(),
            .input = session.input,
            .capture_source = session.capture_source};
}

// The restart is asked of the system bus, which may not answer: a time-out
// is reported like a refusal.
rt::awaitable<void> restart_computer(HostMsgSender messages, std::shared_ptr<HostShared> shared) {
    messages.send(proto::host_msg::Notice{dil::cevrilecek("Bu bilgisayar yeniden başlatılıyor")});
    shared->send_event(host_event::Info{std::string(dil::cevir("Uzaktaki kişi bu bilgisayarı yeniden başlatıyor"))});
    co_await rt::sleep(restart_notice_time);
    auto restarting = rt::run_blocking_for(shared->timings().blocking_wait, [] { return platform::restart_windows(); });
    const Result<void> restarted = co_await std::move(restarting);
    if (!restarted) {
        const std::string reason = restarted.error().full_text();
        messages.send(proto::host_msg::Notice{
            dil::yer_tutuculari_doldur(dil::cevrilecek("Yeniden başlatılamadı: {}"), {reason})});
    }
}

MessageFacts message_facts(const LoopSession& session) {
    return {.perms = session.perms->get(),
            .allow_resize = session.allow_resize,
            .system_sound_possible = session.audio_devices.system_sound_possible,
            .output_missing_text = session.audio_devices.output_missing_text};
}

// Every allowed message but the ones that end or hold the loop.
void carry_out(const LoopSession& session, const VideoSlot& video, proto::ViewerMsg message) {
    namespace act = host_action;
    for (HostAction& action : plan_message(std::move(message), message_facts(session))) {
        std::visit(Overloaded{
                       [&](act::Send& send) { session.messages.send(std::move(send.message)); },
                       [&](const act::Used& used) { session.file_log->mark_used(used.feature); },
                       [&](act::Inject& inject) { session.input.send(input_command::Event{std::move(inject.event)}); },
                       [&](const act::System& system) { session.input.send(input_command::System{system.action}); },
                       [&](const act::Resize& resize) {
                           session.resize.send({resize.width, resize.height});
                       },
                       [&](const act::FrameAck& ack) {
                           if (const auto flow = video.flow()) note_frame_ack(*flow, ack.frame);
                       },
                       [&](const act::Keyframe&) {
                           if (const auto flow = video.flow()) flow->keyframe_request.store(true);
                       },
                       [&](act::Info& info) { session.shared->send_event(host_event::Info{std::move(info.text)}); },
                       [&](act::ClipboardText& text) { session.features->clipboard_text(std::move(text.text)); },
                       [&](const act::ClipboardFilesRequest&) { session.features->clipboard_files_request(); },
                       [&](act::FileRequest& file) { session.features->file_request(std::move(file.request)); },
                       [&](const act::SetPlayback& playback) { session.features->set_playback(playback.on); },
                       [&](const act::ReportAudio& audio) { session.features->report_audio(audio.system_sound); },
                   },
                   action);
    }
}

}  // namespace

rt::awaitable<Result<SessionEnd>> host_receive_loop(quic::RecvStream& control, LoopSession session, VideoSlot& video) {
    RefusedFeatures refused;
    std::minstd_rand coin(static_cast<std::minstd_rand::result_type>(config::random_u64()));
    for (;;) {
        auto next = next_message(session.connection, control, (coin() & 1) != 0);
        NextMessage arrived = co_await std::move(next);
        if (auto* closed = std::get_if<quic::ConnectionClose>(&arrived)) co_return std::move(*closed);
        Result<proto::ViewerMsg>& read = std::get<Result<proto::ViewerMsg>>(arrived);
        if (!read) {
            // A read that fails as the connection goes ends the session as closed, not with the read's error.
            auto settling = net::settled_close(session.connection);
            if (auto closed = co_await std::move(settling)) co_return std::move(*closed);
            co_return std::unexpected(std::move(read.error()));
        }
        proto::ViewerMsg message = std::move(*read);

        const PermissionVerdict verdict = check_permission(session.perms->get(), message, refused);
        if (verdict.notice) session.messages.send(*verdict.notice);
        if (!verdict.allowed) continue;

        if (std::holds_alternative<vm::Goodbye>(message)) co_return ViewerGoodbye{};
        if (const proto::VideoSettings* settings = video_request(message)) {
            auto starting = start_video(*settings, video_session(session), video);
            co_await std::move(starting);
        } else if (is_restart(message)) {
            auto restarting = restart_computer(session.messages, session.shared);
            co_await std::move(restarting);
        } else {
            carry_out(session, video, std::move(message));
        }
    }
}

}  // namespace norvale::host
