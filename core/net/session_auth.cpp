#include "core/net/session_auth.hpp"

#include <sodium.h>

#include <array>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "base/sodium.hpp"
#include "base/text.hpp"
#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/net/preauth_limits.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "proto/labels.hpp"
#include "proto/metin.hpp"
#include "rt/time.hpp"

namespace norvale::net {
namespace {

constexpr std::string_view log_target = "norvale_core::net";
constexpr std::string_view lockout_text = dil::cevrilecek("Çok fazla hatalı deneme. 5 dakika sonra tekrar deneyin");

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

const auto viewer_label = as_bytes(proto::labels::viewer_role);
const auto host_label = as_bytes(proto::labels::host_role);

constexpr proto::SessionPerms all_perms{true, true, true, true, true, true, true, true};

// The kind byte of a viewer's unidirectional stream; the proof follows only
// after the kind of a DeviceProof stream.
quic::Task<Result<std::uint8_t>> read_kind(quic::RecvStream& stream) {
    std::array<std::uint8_t, 1> kind{};
    if (auto read = co_await stream.read_exact(kind); !read) co_return std::unexpected(read.error());
    co_return kind[0];
}

// The viewer's next unidirectional stream when it is a DeviceProof stream.
quic::Task<std::optional<quic::RecvStream>> accept_proof_stream(quic::Connection connection) {
    auto stream = co_await connection.accept_uni();
    if (!stream) co_return std::nullopt;
    auto kind = co_await read_kind(*stream);
    if (!kind || *kind != static_cast<std::uint8_t>(proto::StreamKind::DeviceProof)) {
        co_return std::nullopt;
    }
    co_return std::move(*stream);
}

quic::Task<Result<void>> write_proof_stream(quic::Connection connection, proto::DeviceProof proof) {
    auto frame = proto::frame_message(proof);
    if (!frame) co_return std::unexpected(frame.error());
    frame->insert(frame->begin(), static_cast<std::uint8_t>(proto::StreamKind::DeviceProof));
    auto stream = co_await connection.open_uni();
    if (!stream) co_return std::unexpected(stream.error());
    if (auto written = co_await stream->write_all(*frame); !written) co_return written;
    co_return co_await stream->finish();
}

quic::Task<Result<proto::DeviceProof>> read_device_proof(quic::RecvStream& stream) {
    co_return co_await proto::read_device_proof(stream, max_device_proof_payload);
}

std::string key_fingerprint(std::span<const std::uint8_t> public_key) {
    ensure_sodium();
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), public_key.data(), public_key.size());
    return proto::kisa_parmak_izi(digest);
}

}  // namespace

quic::Task<Error> host_deny(quic::SendStream& control, std::string reason, std::string result) {
    const proto::HostMsg denied = proto::host_msg::Denied{std::move(reason)};
    (void)co_await proto::write_host_msg(control, denied);
    co_return Error(std::move(result));
}

quic::Task<Result<std::vector<std::uint8_t>>> tls_exporter(quic::Connection connection) {
    auto value = co_await connection.export_keying_material(proto::labels::tls_exporter, exporter_size);
    if (!value || value->size() != exporter_size) co_return fail("TLS anahtar materyali alınamadı");
    co_return std::move(*value);
}

ViewerPasswordProof::ViewerPasswordProof(std::string_view typed_password)
    : with_password_(!text::is_blank(typed_password)), auth_start_(proto::NoPassword{}) {
    if (!with_password_) return;
    const std::string key = config::password_key(typed_password);
    pending_.emplace(spake_start(as_bytes(key)));
    const SpakeMessage& message = pending_->outbound_message();
    auth_start_ = proto::Spake{proto::Bytes(message.begin(), message.end())};
}

proto::AuthStart ViewerPasswordProof::auth_start() const { return auth_start_; }

Result<proto::viewer_msg::AuthConfirm> ViewerPasswordProof::answer(const proto::host_msg::AuthReply& reply,
                                                                   std::span<const std::uint8_t> exporter) {
    if (!pending_) return fail("beklenmeyen doğrulama");
    SpakeState state = std::move(*pending_);
    pending_.reset();
    auto key = spake_finish(std::move(state), reply.message);
    if (!key) return fail(key.error());
    key_ = *key;
    const AuthTag tag = auth_confirm_tag(*key_, viewer_label, exporter);
    return proto::viewer_msg::AuthConfirm{proto::Bytes(tag.begin(), tag.end())};
}

Result<void> ViewerPasswordProof::check_accepted(const proto::host_msg::Accepted& accepted,
                                                 std::span<const std::uint8_t> exporter) const {
    if (!with_password_) return {};
    if (key_ && accepted.host_confirm && verify_auth_confirm(*key_, host_label, exporter, *accepted.host_confirm)) {
        return {};
    }
    return fail(std::string(dil::cevir("Host kimliği doğrulanamadı (olası ortadaki adam saldırısı)")));
}

std::optional<proto::DeviceProof> make_device_proof(std::span<const std::uint8_t> exporter, std::string name,
                                                    proto::SessionPerms perms) {
    proto::Bytes public_key = cihazlar::cihaz_acik_anahtari();
    if (public_key.empty()) return std::nullopt;
    proto::Bytes signature = cihazlar::cihaz_imzala(exporter);
    if (signature.empty()) return std::nullopt;
    return proto::DeviceProof{std::move(public_key), std::move(signature), std::move(name), perms};
}

quic::Task<void> send_device_proof(quic::Connection connection, proto::DeviceProof proof) {
    if (auto sent = co_await write_proof_stream(std::move(connection), std::move(proof)); !sent) {
        log::warn(log_target, "cihaz kimliği gönderilemedi", {{"error", sent.error().full_text()}});
    }
}

quic::Task<ViewerIdentity> host_receive_device_proof(quic::Connection connection, std::uint32_t protocol,
                                                     std::string hello_name, std::vector<std::uint8_t> exporter,
                                                     HostAuthTimings timings) {
    ViewerIdentity unknown{"", std::move(hello_name), all_perms};
    if (protocol < proto::protocol_permissions) co_return unknown;

    auto accepting = accept_proof_stream(connection);
    auto opened = co_await rt::timeout(timings.proof_stream_wait, std::move(accepting));
    if (!opened || !*opened) co_return unknown;

    auto reading = read_device_proof(**opened);
    auto proof = co_await rt::timeout(timings.proof_frame_wait, std::move(reading));
    if (!proof) co_return unknown;
    if (!cihazlar::cihaz_imzasini_dogrula(proof->public_key, proof->signature, exporter)) {
        log::warn(log_target, "cihaz imzası doğrulanamadı; cihaz tanınmadı sayılıyor");
        co_return unknown;
    }
    co_return ViewerIdentity{key_fingerprint(proof->public_key), std::move(proof->name), proof->perms};
}

quic::Task<Result<void>> host_refuse_if_locked(quic::SendStream& control, std::shared_ptr<AuthFailures> failures) {
    if (!failures->lockout_active()) co_return Result<void>{};
    Error refusal = co_await host_deny(control, std::string(lockout_text), "kilitli");
    co_return std::unexpected(std::move(refusal));
}

quic::Task<Result<AuthTag>> host_prove_password(quic::BiStream& control, std::shared_ptr<AuthFailures> failures,
                                                std::string password_key, std::vector<std::uint8_t> viewer_message,
                                                std::vector<std::uint8_t> exporter, std::string viewer_name,
                                                HostAuthTimings timings) {
    SpakeState state = spake_start(as_bytes(password_key));
    const SpakeMessage& message = state.outbound_message();
    const proto::host_msg::AuthReply reply{proto::Bytes(message.begin(), message.end())};
    if (auto sent = co_await proto::write_host_msg(control.send, reply); !sent) {
        co_return std::unexpected(sent.error());
    }
    auto key = spake_finish(std::move(state), viewer_message);
    if (!key) co_return std::unexpected(key.error());

    auto reading = proto::read_viewer_msg(control.recv, max_auth_confirm_payload);
    auto waiting = rt::sleep(timings.confirm_wait);
    auto next = co_await rt::first_of(std::move(reading), std::move(waiting));
    if (next.index() == 1) co_return fail("AuthConfirm bekleniyordu");
    auto& answer = std::get<0>(next);
    if (!answer) co_return std::unexpected(answer.error());
    const auto* confirm = std::get_if<proto::viewer_msg::AuthConfirm>(&*answer);
    if (confirm == nullptr) co_return fail("AuthConfirm bekleniyordu");

    switch (failures->check_confirmation(*key, viewer_label, exporter, confirm->tag)) {
        case ConfirmOutcome::accepted: co_return auth_confirm_tag(*key, host_label, exporter);
        case ConfirmOutcome::locked: {
            Error refusal = co_await host_deny(control.send, std::string(lockout_text), "kilitli");
            co_return std::unexpected(std::move(refusal));
        }
        case ConfirmOutcome::wrong: break;
    }
    co_await rt::sleep(timings.wrong_password_pause);
    std::string result = "hatalı parola (" + viewer_name + ")";
    Error refusal = co_await host_deny(control.send, dil::cevrilecek("Parola hatalı"), std::move(result));
    co_return std::unexpected(std::move(refusal));
}

quic::Task<Result<void>> host_refuse_unknown_device(quic::SendStream& control, bool only_known_devices, bool known,
                                                    std::string viewer_name) {
    if (!only_known_devices || known) co_return Result<void>{};
    std::string result = "bilinmeyen cihaz (" + viewer_name + ")";
    Error refusal = co_await host_deny(
        control, dil::cevrilecek("Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir"), std::move(result));
    co_return std::unexpected(std::move(refusal));
}

proto::SessionPerms granted_perms(const proto::SessionPerms& requested, const proto::SessionPerms& unattended) {
    return proto::SessionPerms{
        .view = true,
        .input = requested.input && unattended.input,
        .clipboard = requested.clipboard && unattended.clipboard,
        .file_send = requested.file_send && unattended.file_send,
        .file_browse = requested.file_browse && unattended.file_browse,
        .audio_out = requested.audio_out && unattended.audio_out,
        .audio_in = requested.audio_in && unattended.audio_in,
        .restart = requested.restart && unattended.restart,
    };
}

}  // namespace norvale::net
