#include "core/host/session.hpp"

#include <chrono>
#include <utility>

#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "core/host/session_setup.hpp"
#include "core/net/resolve.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "proto/session.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

constexpr std::string_view log_target = "norvale_core::host";
constexpr int control_priority = 20;
// The platform layer has no check for a host running inside a remote-desktop
// session; a Linux host shows its own screen.
constexpr bool in_remote_desktop = false;

// Finishes the stream after the `Denied` and gives the viewer a bounded time
// to take it in; how that ends does not matter.
quic::Task<void> linger_after_refusal(quic::SendStream& control, std::chrono::milliseconds limit) {
    if (auto finished = co_await control.finish(); !finished) co_return;
    auto received = control.wait_received();
    (void)co_await rt::timeout(limit, std::move(received));
}

// The operating system of this host as the viewer learns it from Accepted; the
// viewer picks the modifier keys of its paste shortcut by it.
constexpr proto::Platform this_host_os = proto::Platform::Linux;

quic::Task<Result<void>> write_admission(quic::SendStream& control, const Admission& admission,
                                         const std::vector<platform::MonitorInfo>& displays, std::string host_name,
                                         bool allow_resize) {
    proto::host_msg::Accepted accepted{.host_confirm = std::nullopt,
                                       .host_name = std::move(host_name),
                                       .platform = this_host_os,
                                       .displays = display_infos(displays),
                                       .note = {}};
    if (admission.host_confirm)
        accepted.host_confirm.emplace(admission.host_confirm->begin(), admission.host_confirm->end());
    const proto::HostMsg first = std::move(accepted);
    if (auto written = co_await proto::write_host_msg(control, first); !written) co_return written;
    for (const proto::HostMsg& message :
         announcements(admission.protocol, in_remote_desktop, allow_resize, admission.perms)) {
        if (auto written = co_await proto::write_host_msg(control, message); !written) co_return written;
    }
    co_return Result<void>{};
}

// The displays for `Accepted`, asked on the blocking pool: the display
// server may be slow or silent, and no runtime worker may wait for it.
// Without an answer in time the session announces none, as when none can be
// read.
quic::Task<std::vector<platform::MonitorInfo>> ask_displays(std::chrono::milliseconds limit) {
    auto listing = rt::run_blocking_for(limit, [] { return platform::list_monitors(); });
    auto listed = co_await std::move(listing);
    if (!listed) {
        log::warn(log_target, "ekranlar sorulamadı; oturum ekran listesiz sürüyor",
                  {{"reason", listed.error().full_text()}});
        co_return std::vector<platform::MonitorInfo>{};
    }
    co_return std::move(*listed);
}

// The session's share of keeping the computer awake. The first share waits
// for the system's answer, so it is taken on the blocking pool; without an
// answer in time the session goes on without a share (a share that comes
// later is given back at once), since a computer that may sleep is better
// than a session that cannot start.
quic::Task<platform::KeepAwake> hold_awake(platform::KeepAwakeOwner owner, std::chrono::milliseconds limit) {
    auto holding = rt::run_blocking_for(limit, [owner]() mutable { return owner.hold(); });
    auto held = co_await std::move(holding);
    if (!held) {
        log::warn(log_target, "uyanık tutma isteği yanıtlanmadı; oturum onsuz sürüyor",
                  {{"reason", held.error().full_text()}});
        co_return platform::KeepAwake{};
    }
    co_return std::move(*held);
}

gunluk::Kayit first_record(std::uint64_t session_id, const Admission& admission, std::string route,
                           const quic::Connection& connection) {
    gunluk::Kayit record;
    record.id = session_id;
    record.rol = "host";
    record.baslangic = config::unix_now();
    record.cihaz = admission.device_name.empty() ? admission.viewer_name : admission.device_name;
    record.fp = admission.fingerprint;
    record.hedef = net::address_text(connection.remote_address());
    record.yol = std::move(route);
    record.destek = admission.support;
    return record;
}

// The control stream the viewer opens first, within `limit`, at the
// control stream's send priority.
quic::Task<Result<quic::BiStream>> open_control_stream(quic::Connection connection, std::chrono::milliseconds limit) {
    auto accepting = connection.accept_bi();
    auto opened = co_await rt::timeout(limit, std::move(accepting));
    if (!opened) co_return std::unexpected(opened.error());
    quic::BiStream control = std::move(*opened);
    if (auto prioritised = co_await control.send.set_priority(control_priority); !prioritised) {
        co_return std::unexpected(prioritised.error());
    }
    co_return control;
}

// The handshake; a refused viewer is given up to `linger` to read its
// `Denied` before the handshake's error is returned.
quic::Task<Result<Admission>> handshake_or_linger(quic::Connection connection, quic::BiStream& control,
                                                  std::shared_ptr<HostShared> shared,
                                                  std::chrono::milliseconds linger) {
    auto handshaking = host_handshake(std::move(connection), control, std::move(shared));
    auto admission = co_await std::move(handshaking);
    if (!admission) {
        auto lingering = linger_after_refusal(control.send, linger);
        co_await std::move(lingering);
    }
    co_return admission;
}

// What the session starts with, as `Accepted` told the viewer.
struct Announced {
    std::vector<platform::MonitorInfo> displays;
    bool allow_resize = false;
};

// Lists the displays (for at most `limit`) and writes `Accepted` and the
// announcements. The settings are read once: a change of them does not
// reach a running session.
quic::Task<Result<Announced>> accept_viewer(quic::SendStream& control, const Admission& admission,
                                            std::shared_ptr<HostShared> shared, std::chrono::milliseconds limit) {
    auto listing = ask_displays(limit);
    std::vector<platform::MonitorInfo> displays = co_await std::move(listing);
    config::Config settings = shared->current_config();
    const bool allow_resize = settings.allow_resize;
    auto writing = write_admission(control, admission, displays, std::move(settings.display_name), allow_resize);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(written.error());
    co_return Announced{.displays = std::move(displays), .allow_resize = allow_resize};
}

// Counts the registered session as active and tells the window and the log.
void announce_session(HostShared& shared, std::uint64_t session_id, const Admission& admission,
                      const std::string& route) {
    shared.active_sessions().fetch_add(1, std::memory_order_acq_rel);
    shared.send_event(host_event::SessionStarted{.viewer_name = admission.viewer_name,
                                                 .route = route,
                                                 .fingerprint = admission.fingerprint,
                                                 .device_name = admission.device_name,
                                                 .support = admission.support,
                                                 .perms = admission.perms,
                                                 .session_id = session_id,
                                                 .hello_flag = admission.hello_flag,
                                                 .platform = admission.platform});
    log::info(log_target, "oturum başladı",
              {{"viewer_name", admission.viewer_name}, {"via", route}, {"fp", admission.fingerprint}});
}

}  // namespace

quic::Task<Result<SessionEnd>> host_session(std::string route, std::uint64_t session_id, quic::Connection connection,
                                            std::shared_ptr<HostShared> shared,
                                            std::shared_ptr<gunluk::SessionFileLog> file_log,
                                            std::shared_ptr<SessionRecordSlot> record) {
    const HostTimings timings = shared->timings();
    auto opening = open_control_stream(connection, timings.control_stream_wait);
    auto opened = co_await std::move(opening);
    if (!opened) co_return std::unexpected(opened.error());
    quic::BiStream control = std::move(*opened);
    auto handshaking = handshake_or_linger(connection, control, shared, timings.refusal_linger);
    auto admission = co_await std::move(handshaking);
    if (!admission) co_return std::unexpected(admission.error());
    connection.raise_receive_windows(net::transport_config());
    auto accepting = accept_viewer(control.send, *admission, shared, timings.blocking_wait);
    auto announced = co_await std::move(accepting);
    if (!announced) co_return std::unexpected(announced.error());

    auto perms = std::make_shared<SharedPerms>(admission->perms);
    auto [commands, command_receiver] = rt::mpsc::unbounded<SessionCommand>();
    auto holding = hold_awake(shared->keep_awake(), timings.blocking_wait);
    platform::KeepAwake awake = co_await std::move(holding);
    shared->register_session(session_id, RunningSession{connection, std::move(commands), perms, std::move(awake)});
    announce_session(*shared, session_id, *admission, route);
    record->put(first_record(session_id, *admission, route, connection));

    AdmittedSession admitted{.session_id = session_id,
                             .connection = connection,
                             .control = std::move(control),
                             .shared = shared,
                             .admission = std::move(*admission),
                             .displays = std::move(announced->displays),
                             .allow_resize = announced->allow_resize,
                             .perms = std::move(perms),
                             .commands = std::move(command_receiver),
                             .file_log = std::move(file_log)};
    auto serving = shared->session_runner()(std::move(admitted));
    co_return co_await std::move(serving);
}

}  // namespace norvale::host
