#include "core/viewer/authenticate.hpp"

#include <array>
#include <chrono>
#include <span>
#include <string_view>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/cihazlar/bilinen.hpp"
#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/dil/dil.hpp"
#include "core/kurum/destek_metni.hpp"
#include "core/net/session_auth.hpp"
#include "proto/frame.hpp"
#include "proto/streams.hpp"
#include "proto/wire_texts.hpp"
#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

using cihazlar::CihazRolu;
using KeyVerdict = cihazlar::HedefAnahtarDurumu;

constexpr std::string_view log_target = "norvale_core::viewer";
constexpr int control_priority = 20;
constexpr std::string_view key_changed_reason = "cihaz anahtari degisti";
// How long a step waits for a file read or written under a lock: the device
// key and the known devices.
constexpr std::chrono::seconds locked_file_wait{5};

// The fingerprint of the certificate the host showed; empty when it showed none.
std::string host_fingerprint(const quic::Connection& connection) {
    const std::vector<std::uint8_t>& certificate = connection.peer_certificate();
    if (certificate.empty()) return {};
    return cihazlar::sertifika_parmak_izi(std::span(&certificate, 1)).value_or("");
}

// The known devices are a file, read and rewritten under a lock that another
// process may hold: both go to the blocking pool, bounded. A check without
// an answer fails the connection ("zaman aşımı"): the host's key cannot be
// judged without it.
quic::Task<Result<KeyVerdict>> check_host_key(config::DataDir home, std::string target, std::string fingerprint) {
    auto checking = rt::run_blocking_for(locked_file_wait, [home, target, fingerprint] {
        return cihazlar::hedef_anahtarini_denetle(home, CihazRolu::Host, target, fingerprint);
    });
    co_return co_await std::move(checking);
}

quic::Task<void> remember_host(config::DataDir home, config::ConnectTarget target, std::string fingerprint) {
    if (fingerprint.empty()) co_return;
    auto recording = rt::run_blocking_for(locked_file_wait, [home, target, fingerprint] {
        cihazlar::cihazi_hatirla(home, CihazRolu::Host, target.text, fingerprint, config::target_display_text(target));
    });
    (void)co_await std::move(recording);
}

// Settles who the host is before anything is sent to it. A key other than
// the one stored for the target ends the connection unless the user trusts
// the change. Nothing is stored here: only a host that passes every check
// of its `Accepted` is remembered.
quic::Task<Result<void>> check_host_identity(quic::Connection connection, config::DataDir home, std::string target,
                                             std::string fingerprint, bool accept_changed_key, EventSink sink) {
    if (fingerprint.empty()) co_return Result<void>{};
    auto checking = check_host_key(std::move(home), std::move(target), fingerprint);
    auto verdict = co_await std::move(checking);
    if (!verdict) co_return std::unexpected(verdict.error());
    if (verdict->kind == KeyVerdict::Kind::Degisti && !accept_changed_key) {
        sink.push(viewer_event::DeviceKeyChanged{fingerprint, verdict->eski_fp, verdict->ad});
        connection.close(0, key_changed_reason);
        co_return fail(std::string(
            dil::cevir("DİKKAT: Bu kimlik daha önce başka bir cihaz anahtarıyla görüldü. Bağlantı engellendi.")));
    }
    const bool known = verdict->kind == KeyVerdict::Kind::Ayni;
    sink.push(viewer_event::DeviceIdentity{known, fingerprint, known ? verdict->ad : std::string()});
    co_return Result<void>{};
}

// Everything but the clipboard, which only a viewer that shares its own asks for.
proto::SessionPerms requested_perms(bool share_clipboard) {
    return {.view = true,
            .input = true,
            .clipboard = share_clipboard,
            .file_send = true,
            .file_browse = true,
            .audio_out = true,
            .audio_in = true,
            .restart = true};
}

// A device without a key proves nothing; a failed send is logged by net and
// the host then takes the viewer for an unknown device. The proof reads the
// device key of `home` from its file, under a lock that another process may
// hold, so it is made on the blocking pool; a key not read in time counts as
// none.
quic::Task<void> prove_device(quic::Connection connection, config::DataDir home, std::vector<std::uint8_t> exporter,
                              std::string name, bool share_clipboard) {
    auto proving = rt::run_blocking_for(
        locked_file_wait, [home, exporter = std::move(exporter), name = std::move(name), share_clipboard] {
            const cihazlar::CihazKimligi device(home);
            return net::make_device_proof(device, exporter, name, requested_perms(share_clipboard));
        });
    auto proof = co_await std::move(proving);
    if (!proof) {
        log::warn(log_target, "cihaz anahtarı okunamadı; cihaz kimliği gönderilmiyor",
                  {{"reason", proof.error().full_text()}});
        co_return;
    }
    if (!*proof) co_return;
    auto sending = net::send_device_proof(std::move(connection), std::move(**proof));
    co_await std::move(sending);
}

std::string support_label(const proto::ErisimBelgesi& document) {
    const auto content = proto::erisim_belgesi_coz(document.icerik);
    return content ? kurum::kurum_destegi_metni(*content) : std::string();
}

quic::Task<Result<void>> write_support_document(quic::Connection connection, proto::ErisimBelgesi document) {
    auto stream = co_await connection.open_uni();
    if (!stream) co_return std::unexpected(stream.error());
    const std::array kind{static_cast<std::uint8_t>(proto::StreamKind::SupportDocument)};
    if (auto written = co_await stream->write_all(kind); !written) co_return std::unexpected(Error(written.error()));
    if (auto written = co_await proto::write_erisim_belgesi(*stream, document); !written) co_return written;
    co_return co_await stream->finish();
}

// Sent whatever the protocol: the host decides itself whether it reads it,
// and may still admit the viewer otherwise, so a failure only costs a line.
quic::Task<void> present_support_document(quic::Connection connection, proto::ErisimBelgesi document) {
    auto writing = write_support_document(std::move(connection), std::move(document));
    if (auto sent = co_await std::move(writing); !sent) {
        log::warn(log_target, "destek erişim belgesi gönderilemedi", {{"error", sent.error().full_text()}});
    }
}

// The host's reasons are Turkish source texts, and the translation is what
// the user reads. A version refusal also keeps the reason itself in the
// chain, and is told by its kind.
Error refusal(const std::string& reason) {
    std::string shown = dil::cevir_ileti(reason);
    if (!proto::is_version_refusal(reason)) return Error(std::move(shown));
    Error refused = shown == reason ? Error(std::move(shown)) : Error(std::move(shown), Error(reason));
    return std::move(refused).with_kind(ConnectFailure::version_refused);
}

// Writes `Hello` and answers the host until it decides. An `Accepted` after
// a password counts only with the host's proof that it knows the password
// too. `control` is borrowed for the call. Errors stop at Spake2, or at
// Approval once the host has said that its user decides.
quic::Task<Result<proto::host_msg::Accepted>> host_decision(quic::BiStream& control, std::uint32_t protocol,
                                                            std::string name, net::ViewerPasswordProof password,
                                                            std::vector<std::uint8_t> exporter, EventSink sink) {
    ConnectStage stage = ConnectStage::spake2;
    const auto stopped = [&stage](const Error& error) { return std::unexpected(stopped_at(error, stage)); };
    // The flag of `Hello` is always set; on the wire it stands where the
    // platform does, so it reads as Windows.
    const proto::ViewerMsg opening =
        proto::viewer_msg::Hello{protocol, std::move(name), proto::Platform::Windows, password.auth_start()};
    if (auto sent = co_await proto::write_viewer_msg(control.send, opening); !sent) co_return stopped(sent.error());
    for (;;) {
        auto message = co_await proto::read_host_msg(control.recv);
        if (!message) co_return stopped(message.error());
        if (const auto* reply = std::get_if<proto::host_msg::AuthReply>(&*message)) {
            auto confirm = password.answer(*reply, exporter);
            if (!confirm) co_return stopped(confirm.error());
            const proto::ViewerMsg answer = std::move(*confirm);
            if (auto sent = co_await proto::write_viewer_msg(control.send, answer); !sent) {
                co_return stopped(sent.error());
            }
        } else if (std::holds_alternative<proto::host_msg::AwaitingApproval>(*message)) {
            stage = ConnectStage::approval;
            sink.push(viewer_event::WaitingForApproval{});
            sink.status(ConnectStage::approval, std::string(dil::cevir("Uzak kullanıcının onayı bekleniyor…")));
        } else if (const auto* denied = std::get_if<proto::host_msg::Denied>(&*message)) {
            co_return stopped(refusal(denied->reason));
        } else if (auto* accepted = std::get_if<proto::host_msg::Accepted>(&*message)) {
            if (auto proved = password.check_accepted(*accepted, exporter); !proved) co_return stopped(proved.error());
            co_return std::move(*accepted);
        }
        // Anything else before the decision means nothing yet and is dropped.
    }
}

// The session's control stream, ahead of the others in the send order.
quic::Task<Result<quic::BiStream>> open_control(quic::Connection connection) {
    auto opened = co_await connection.open_bi();
    if (!opened) co_return std::unexpected(opened.error());
    if (auto raised = co_await opened->send.set_priority(control_priority); !raised) {
        co_return std::unexpected(raised.error());
    }
    co_return std::move(*opened);
}

// What the viewer shows the host before the password: its device's proof
// (to a host that grants permissions) and the support document it carries.
// Returns the document's label, empty without one; `document` is borrowed
// for the call.
quic::Task<std::string> introduce_viewer(quic::Connection connection, config::DataDir home,
                                         std::vector<std::uint8_t> exporter, std::string name, bool share_clipboard,
                                         const std::optional<proto::ErisimBelgesi>& document, std::uint32_t protocol) {
    if (protocol >= proto::protocol_permissions) {
        auto proving = prove_device(connection, std::move(home), std::move(exporter), std::move(name), share_clipboard);
        co_await std::move(proving);
    }
    if (!document) co_return std::string();
    std::string label = support_label(*document);
    auto presenting = present_support_document(std::move(connection), *document);
    co_await std::move(presenting);
    co_return label;
}

}  // namespace

bool accepts_changed_key(const ViewerOptions& options, std::string_view fingerprint) {
    return options.accept_changed_key || (options.trusted_fingerprint && *options.trusted_fingerprint == fingerprint);
}

quic::Task<Result<AcceptedSession>> authenticate(Route route, config::DataDir home, config::Config settings,
                                                 config::ConnectTarget target, ViewerOptions options, EventSink sink,
                                                 std::uint32_t protocol) {
    const quic::Connection connection = route.connection;
    const std::string fingerprint = host_fingerprint(connection);
    auto identifying = check_host_identity(connection, home, target.text, fingerprint,
                                           accepts_changed_key(options, fingerprint), sink);
    if (auto identified = co_await std::move(identifying); !identified) {
        co_return std::unexpected(stopped_at(identified.error(), ConnectStage::key_check));
    }
    // What follows prepares the password exchange or is its part.
    const auto stopped = [](const Error& error) { return std::unexpected(stopped_at(error, ConnectStage::spake2)); };

    auto opening = open_control(connection);
    auto opened = co_await std::move(opening);
    if (!opened) co_return stopped(opened.error());
    quic::BiStream control = std::move(*opened);
    auto exporter = co_await net::tls_exporter(connection);
    if (!exporter) co_return stopped(exporter.error());
    auto introducing = introduce_viewer(connection, home, *exporter, settings.display_name, options.share_clipboard,
                                        options.support_document, protocol);
    std::string label = co_await std::move(introducing);

    net::ViewerPasswordProof password(options.password.value_or(std::string()));
    auto deciding = host_decision(control, protocol, settings.display_name, std::move(password), *exporter, sink);
    auto accepted = co_await std::move(deciding);
    if (!accepted) co_return stopped(accepted.error());

    auto remembering = remember_host(std::move(home), target, fingerprint);
    co_await std::move(remembering);
    AcceptedHost host{std::move(accepted->host_name), accepted->platform, std::move(accepted->displays),
                      std::move(accepted->note)};
    sink.push_and_repaint(viewer_event::Connected{host, route.label});
    const proto::ViewerMsg start = proto::viewer_msg::StartVideo{options.video};
    if (auto sent = co_await proto::write_viewer_msg(control.send, start); !sent) {
        co_return std::unexpected(stopped_at(sent.error(), ConnectStage::approval));
    }
    co_return AcceptedSession{std::move(control), fingerprint, std::move(host), std::move(label)};
}

}  // namespace norvale::viewer
