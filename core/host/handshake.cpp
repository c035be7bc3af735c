#include "core/host/handshake.hpp"

#include <chrono>
#include <optional>
#include <utility>
#include <variant>

#include "core/cihazlar/bilinen.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/host/handshake_shares.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/support_road.hpp"
#include "core/net/preauth_limits.hpp"
#include "core/net/session_auth.hpp"
#include "proto/frame.hpp"
#include "proto/session.hpp"
#include "proto/wire_texts.hpp"
#include "rt/oneshot.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"

namespace norvale::host {
namespace {

using cihazlar::CihazRolu;

// The end text of a handshake that ran out of its unauthenticated limit.
constexpr std::string_view unauthenticated_limit_text = "kimlik doğrulama süresi doldu";

template <class T = Admission>
quic::Task<Result<T>> refuse(quic::SendStream& control, std::string reason, std::string result) {
    Error refusal = co_await net::host_deny(control, std::move(reason), std::move(result));
    co_return std::unexpected(std::move(refusal));
}

// Known-device lookups and updates read and rewrite a file under a lock
// that another process may hold: on the blocking pool, bounded. A lookup
// without an answer counts the viewer as not known.
quic::Task<bool> known_viewer(config::DataDir home, std::string fingerprint, std::chrono::milliseconds limit) {
    if (fingerprint.empty()) co_return false;
    auto lookup = rt::run_blocking_for(
        limit, [home, fingerprint] { return cihazlar::bilinen_cihaz_mi(home, CihazRolu::Viewer, fingerprint); });
    auto known = co_await std::move(lookup);
    co_return known.value_or(false);
}

quic::Task<void> record_viewer(config::DataDir home, std::string fingerprint, std::string name,
                               std::chrono::milliseconds limit) {
    if (fingerprint.empty()) co_return;
    auto recording = rt::run_blocking_for(
        limit, [home, fingerprint, name] { cihazlar::cihazi_hatirla(home, CihazRolu::Viewer, "", fingerprint, name); });
    (void)co_await std::move(recording);
}

// The state one handshake carries from step to step.
struct Viewer {
    proto::viewer_msg::Hello hello;
    std::uint32_t protocol = 0;
    net::ViewerIdentity identity;
    bool known = false;

    // The byte a viewer sends set reads as this platform.
    bool hello_flag() const { return hello.platform == proto::Platform::Windows; }

    Admission admit(proto::SessionPerms perms) const {
        return Admission{.viewer_name = hello.viewer_name,
                         .fingerprint = identity.fingerprint,
                         .device_name = identity.name,
                         .host_confirm = std::nullopt,
                         .support = {},
                         .perms = perms,
                         .protocol = protocol,
                         .hello_flag = hello_flag(),
                         .platform = hello.platform};
    }
};

// Records an admitted viewer as a known device.
quic::Task<void> remember_viewer(const HostShared& shared, const net::ViewerIdentity& identity) {
    return record_viewer(shared.home(), identity.fingerprint, identity.name, shared.timings().blocking_wait);
}

quic::Task<Result<Admission>> password_road(quic::BiStream& control, std::shared_ptr<HostShared> shared, Viewer viewer,
                                            std::vector<std::uint8_t> exporter,
                                            std::vector<std::uint8_t> viewer_message) {
    auto proving =
        net::host_prove_password(control, shared->failed_passwords(), shared->password_key(), std::move(viewer_message),
                                 std::move(exporter), viewer.hello.viewer_name, shared->timings().auth);
    auto confirm = co_await std::move(proving);
    if (!confirm) co_return std::unexpected(confirm.error());
    const bool only_known = shared->current_config().only_known_devices;
    auto checking = net::host_refuse_unknown_device(control.send, only_known, viewer.known, viewer.hello.viewer_name);
    if (auto admitted = co_await std::move(checking); !admitted) co_return std::unexpected(admitted.error());
    const auto unattended = shared->current_config().perms_unattended;
    auto remembering = remember_viewer(*shared, viewer.identity);
    co_await std::move(remembering);
    Admission admission = viewer.admit(net::granted_perms(viewer.identity.requested, unattended));
    admission.host_confirm = *confirm;
    co_return admission;
}

quic::Task<std::optional<Admission>> support_road(quic::Connection connection, std::shared_ptr<HostShared> shared,
                                                  Viewer viewer) {
    const auto& road = shared->support_road();
    if (!road || viewer.protocol < proto::protocol_version || !shared->current_config().allow_org_support) {
        co_return std::nullopt;
    }
    auto admitting = road->admit(std::move(connection), shared->current_config().id, viewer.identity.fingerprint);
    auto label = co_await std::move(admitting);
    if (!label) co_return std::nullopt;
    const auto unattended = shared->current_config().perms_unattended;
    auto remembering = remember_viewer(*shared, viewer.identity);
    co_await std::move(remembering);
    Admission admission = viewer.admit(net::granted_perms(viewer.identity.requested, unattended));
    admission.support = *label;
    shared->send_event(host_event::Info{*label});
    co_return admission;
}

// What the window shows the local user about `viewer`.
host_event::ApprovalRequest approval_request(const Viewer& viewer, proto::SessionPerms proposed,
                                             std::uint64_t request_id) {
    return {.viewer_name = viewer.hello.viewer_name,
            .fingerprint = viewer.identity.fingerprint,
            .device_name = viewer.identity.name,
            .perms = proposed,
            .request_id = request_id,
            .known = viewer.known,
            .hello_flag = viewer.hello_flag(),
            .platform = viewer.hello.platform};
}

// Puts `request` before the local user and waits up to the approval wait;
// nothing when the time ran out, the viewer's connection ended or the
// request was dropped unanswered. The window's request is withdrawn either way.
quic::Task<std::optional<ApprovalAnswer>> ask_local_user(quic::Connection connection,
                                                         std::shared_ptr<HostShared> shared,
                                                         host_event::ApprovalRequest request) {
    const std::uint64_t request_id = request.request_id;
    auto [reply, answer] = rt::oneshot::channel<ApprovalAnswer>();
    shared->add_pending_request(request_id, std::move(reply));
    shared->send_event(std::move(request));
    auto waiting = rt::timeout(shared->timings().approval_wait, answer.recv());
    auto outcome = co_await rt::first_of(std::move(waiting), connection.closed());
    shared->remove_pending_request(request_id);
    shared->send_event(host_event::ApprovalClosed{request_id});
    if (outcome.index() == 1) co_return std::nullopt;  // the viewer left
    auto& answered = std::get<0>(outcome);
    if (!answered || !*answered) co_return std::nullopt;
    co_return std::move(**answered);
}

quic::Task<Result<Admission>> approval_road(quic::Connection connection, quic::SendStream& control,
                                            std::shared_ptr<HostShared> shared, Viewer viewer) {
    if (!shared->current_config().allow_approval) {
        auto refusing =
            refuse(control, dil::cevrilecek("Bu cihaza yalnızca parola ile bağlanılabilir"), "onay modu kapalı");
        co_return co_await std::move(refusing);
    }
    const proto::HostMsg awaiting = proto::host_msg::AwaitingApproval{};
    if (auto sent = co_await proto::write_host_msg(control, awaiting); !sent) {
        co_return std::unexpected(sent.error());
    }
    const std::uint64_t request_id = config::random_u64();
    const proto::SessionPerms proposed =
        net::granted_perms(viewer.identity.requested, shared->current_config().perms_approval);
    auto asking = ask_local_user(std::move(connection), shared, approval_request(viewer, proposed, request_id));
    const std::optional<ApprovalAnswer> answer = co_await std::move(asking);
    if (!answer) {
        auto refusing = refuse(control, dil::cevrilecek("Uzak kullanıcı yanıt vermedi"), "onay zaman aşımı");
        co_return co_await std::move(refusing);
    }
    if (!*answer) {
        auto refusing = refuse(control, dil::cevrilecek("Uzak kullanıcı bağlantıyı reddetti"), "reddedildi");
        co_return co_await std::move(refusing);
    }
    auto remembering = remember_viewer(*shared, viewer.identity);
    co_await std::move(remembering);
    // The answer can switch flags off, never on.
    co_return viewer.admit(net::granted_perms(**answer, proposed));
}

quic::Task<Result<proto::viewer_msg::Hello>> read_hello(quic::RecvStream& control, std::chrono::milliseconds limit) {
    auto reading = proto::read_viewer_msg(control, net::max_hello_payload);
    auto message = co_await rt::timeout(limit, std::move(reading));
    if (!message) co_return std::unexpected(message.error());
    auto* hello = std::get_if<proto::viewer_msg::Hello>(&*message);
    if (hello == nullptr) co_return fail("Hello bekleniyordu");
    co_return std::move(*hello);
}

// Whom the handshake's place is charged to: the announced viewer the
// connection came for, else its address.
quic::Task<HandshakeSource> handshake_source(quic::Connection connection, std::shared_ptr<HostShared> shared) {
    auto token = co_await connection_token(connection);
    if (token) {
        if (auto viewer = shared->announced_connections().find(*token)) co_return *viewer;
    }
    co_return connection.remote_address().address();
}

// The viewer admitted, or on its way to the local user's approval.
using Proven = std::variant<Admission, Viewer>;

// Every step up to the approval road: Hello, the checks, the device proof,
// and the password or the support document.
quic::Task<Result<Proven>> prove(quic::Connection connection, quic::BiStream& control,
                                 std::shared_ptr<HostShared> shared) {
    auto hello = co_await read_hello(control.recv, shared->timings().hello_wait);
    if (!hello) co_return std::unexpected(hello.error());

    const auto protocol = proto::negotiated_protocol(hello->protocol);
    if (!protocol) {
        auto refusing = refuse<Proven>(control.send, std::string(proto::version_refusal_text), "sürüm uyumsuz");
        co_return co_await std::move(refusing);
    }
    if (!shared->current_config().accept_incoming) {
        auto refusing = refuse<Proven>(control.send, dil::cevrilecek("Bu cihaz gelen bağlantıları kabul etmiyor"),
                                       "gelen bağlantılar kapalı");
        co_return co_await std::move(refusing);
    }
    auto lock_check = net::host_refuse_if_locked(control.send, shared->failed_passwords());
    if (auto unlocked = co_await std::move(lock_check); !unlocked) co_return std::unexpected(unlocked.error());
    auto exporter = co_await net::tls_exporter(connection);
    if (!exporter) co_return std::unexpected(exporter.error());

    Viewer viewer{.hello = std::move(*hello), .protocol = *protocol, .identity = {}, .known = false};
    auto proof = net::host_receive_device_proof(connection, viewer.protocol, viewer.hello.viewer_name, *exporter,
                                                shared->timings().auth);
    viewer.identity = co_await std::move(proof);
    auto lookup = known_viewer(shared->home(), viewer.identity.fingerprint, shared->timings().blocking_wait);
    viewer.known = co_await std::move(lookup);

    if (const auto* spake = std::get_if<proto::Spake>(&viewer.hello.auth)) {
        auto viewer_message = spake->message;
        auto proving =
            password_road(control, shared, std::move(viewer), std::move(*exporter), std::move(viewer_message));
        auto admitted = co_await std::move(proving);
        if (!admitted) co_return std::unexpected(admitted.error());
        co_return std::move(*admitted);
    }
    auto by_document = support_road(connection, shared, viewer);
    if (auto supported = co_await std::move(by_document)) co_return std::move(*supported);
    co_return viewer;
}

}  // namespace

quic::Task<Result<Admission>> host_handshake(quic::Connection connection, quic::BiStream& control,
                                             std::shared_ptr<HostShared> shared) {
    auto sourcing = handshake_source(connection, shared);
    const HandshakeSource source = co_await std::move(sourcing);
    auto slot = shared->try_begin_handshake(source);
    if (!slot) {
        auto refusing = refuse(control.send, std::string(busy_text), "eşzamanlı el sıkışma sınırı");
        co_return co_await std::move(refusing);
    }
    auto proving = prove(connection, control, shared);
    auto out_of_time = rt::sleep(shared->timings().unauthenticated_limit);
    auto first = co_await rt::first_of(std::move(proving), std::move(out_of_time));
    if (first.index() == 1) co_return fail(std::string(unauthenticated_limit_text));
    auto& proven = std::get<0>(first);
    if (!proven) co_return std::unexpected(std::move(proven.error()));
    if (auto* admitted = std::get_if<Admission>(&*proven)) co_return std::move(*admitted);
    auto asking =
        approval_road(std::move(connection), control.send, std::move(shared), std::get<Viewer>(std::move(*proven)));
    co_return co_await std::move(asking);
}

}  // namespace norvale::host
