#include "core/viewer/viewer.hpp"

#include <utility>

#include "base/log.hpp"
#include "core/viewer/authenticate.hpp"
#include "core/viewer/route.hpp"
#include "core/viewer/session.hpp"
#include "rt/task.hpp"

namespace norvale::viewer {
namespace {

constexpr std::string_view log_target = "norvale_core::viewer";

// One session from start to end, with one more run on the older protocol
// when the host turns this viewer's version down, and always one `Ended`,
// which names the stage a connection that never became a session stopped
// at.
quic::Task<void> viewer_task(ViewerStart start, CommandReceiver commands, EventSink sink,
                             std::shared_ptr<ViewerShared> shared) {
    const EventSink last = sink;
    auto first = viewer_session(start, commands, sink, shared, proto::protocol_version);
    Result<std::string> outcome = co_await std::move(first);
    if (!outcome && outcome.error().is(ConnectFailure::version_refused)) {
        log::info(log_target, "host eski sürüm; protokol 2 ile yeniden deneniyor");
        auto second = viewer_session(std::move(start), commands, std::move(sink), std::move(shared),
                                     proto::legacy_protocol_version);
        outcome = co_await std::move(second);
    }
    if (outcome) {
        last.push_and_repaint(viewer_event::Ended{std::move(*outcome)});
    } else {
        const Error& error = outcome.error();
        last.push_and_repaint(viewer_event::Ended{error.full_text(), error.kind<ConnectStage>(), error});
    }
}

}  // namespace

quic::Task<Result<std::string>> viewer_session(ViewerStart start, CommandReceiver& commands, EventSink sink,
                                               std::shared_ptr<ViewerShared> shared, std::uint32_t protocol) {
    auto finding = find_route(start.settings, start.target, sink, start.services);
    auto route = co_await std::move(finding);
    if (!route) co_return std::unexpected(route.error());
    auto authenticating = authenticate(*route, start.home, start.settings, start.target, start.options, sink, protocol);
    auto accepted = co_await std::move(authenticating);
    if (!accepted) co_return std::unexpected(accepted.error());
    EstablishedSession session{std::move(*route),     std::move(*accepted),    std::move(start.settings),
                               std::move(start.home), std::move(start.target), std::move(start.options)};
    auto running =
        run_session(std::move(session), commands, std::move(sink), std::move(shared), std::move(start.services));
    co_return co_await std::move(running);
}

// GnuTLS, our TLS layer, has no process-wide provider to install before the
// first session.
ViewerHandle start_viewer(rt::Executor runtime, config::DataDir home, config::Config settings,
                          config::ConnectTarget target, ViewerOptions options, Repaint repaint,
                          std::shared_ptr<const ViewerServices> services) {
    auto [commands, command_receiver] = rt::mpsc::unbounded<ViewerCommand>();
    auto [events, event_receiver] = rt::mpsc::unbounded<ViewerEvent>();
    auto shared = std::make_shared<ViewerShared>();
    EventSink sink{std::move(events), std::move(repaint)};
    ViewerStart start{std::move(home), std::move(settings), std::move(target), std::move(options), std::move(services)};
    (void)rt::spawn(runtime, viewer_task(std::move(start), std::move(command_receiver), std::move(sink), shared));
    return ViewerHandle{std::move(commands), std::move(shared), std::move(event_receiver)};
}

void send_viewer_command(const CommandSender& commands, ViewerCommand command) {
    (void)commands.send(std::move(command));
}

void send_viewer_input(const CommandSender& commands, proto::InputEvent event) {
    send_viewer_command(commands, viewer_command::Input{std::move(event)});
}

}  // namespace norvale::viewer
