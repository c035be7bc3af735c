// The password proof and device proof that open every session: SPAKE2 on the
// password key, key-confirmation tags bound to the TLS session by its exporter
// value, the viewer's signed DeviceProof, and the host's lockout.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "core/net/auth.hpp"
#include "core/net/spake2.hpp"
#include "proto/session.hpp"
#include "proto/streams.hpp"
#include "quic/connection.hpp"

namespace norvale::net {

inline constexpr std::size_t exporter_size = 32;

// 32 bytes exported from the connection's TLS session; both ends compute the
// same value only over one end-to-end session. Fails with "TLS anahtar
// materyali alınamadı".
quic::Task<Result<std::vector<std::uint8_t>>> tls_exporter(quic::Connection connection);

// The viewer's side of the password proof, without I/O: what `Hello`
// carries, the answer to `AuthReply` and the check of `Accepted`.
class ViewerPasswordProof {
public:
    // A password that is blank after trimming means none.
    explicit ViewerPasswordProof(std::string_view typed_password);

    // The SPAKE2 opening of `Hello`, or NoPassword.
    proto::AuthStart auth_start() const;

    // Finishes the exchange with the host's message and gives the viewer's
    // key confirmation. Works once: without a pending exchange it fails with
    // "beklenmeyen doğrulama"; a SPAKE2 failure gives its own text.
    Result<proto::viewer_msg::AuthConfirm> answer(const proto::host_msg::AuthReply& reply,
                                                  std::span<const std::uint8_t> exporter);

    // With a password, the host's confirmation must be present and right,
    // else "Host kimliği doğrulanamadı (olası ortadaki adam saldırısı)"
    // (translated). Without one it is not looked at.
    Result<void> check_accepted(const proto::host_msg::Accepted& accepted,
                                std::span<const std::uint8_t> exporter) const;

private:
    bool with_password_ = false;
    proto::AuthStart auth_start_;
    std::optional<SpakeState> pending_;
    std::optional<SpakeKey> key_;
};

// The viewer's DeviceProof: its device key's public half and signature over
// the exporter value, its name and the permissions it asks for; nothing when
// this device has no key. The process's first use reads the key from its
// file under a lock that another process may hold, so it may block: call it
// on the blocking pool.
std::optional<proto::DeviceProof> make_device_proof(std::span<const std::uint8_t> exporter, std::string name,
                                                    proto::SessionPerms perms);

// Sends the proof on a unidirectional stream of its own (kind byte 3, then one
// frame). A failure is logged ("cihaz kimliği gönderilemedi: {}") and the
// session goes on.
quic::Task<void> send_device_proof(quic::Connection connection, proto::DeviceProof proof);

// The host's steps below take what they use as owned values (the lockout
// shared with the host), so a step may run as a task of its own. Only the
// session's control stream, which cannot be shared, is borrowed: the caller
// keeps it until the step has ended.

// The host's waits of the exchange.
struct HostAuthTimings {
    std::chrono::milliseconds proof_stream_wait{5000};
    std::chrono::milliseconds proof_frame_wait{5000};
    // A real viewer answers `AuthReply` within one round trip.
    std::chrono::milliseconds confirm_wait{10000};
    std::chrono::milliseconds wrong_password_pause{800};
};

// Who the host takes the viewer for.
struct ViewerIdentity {
    std::string fingerprint;  // empty: no valid DeviceProof
    std::string name;
    proto::SessionPerms requested;
};

// Waits for the viewer's DeviceProof (protocol 4 and above) and checks its
// signature over the host's own exporter value. Without a valid proof the
// fingerprint is empty, the name is `hello_name` and every permission is
// asked for; a bad signature is logged as a warning.
quic::Task<ViewerIdentity> host_receive_device_proof(quic::Connection connection, std::uint32_t protocol,
                                                     std::string hello_name, std::vector<std::uint8_t> exporter,
                                                     HostAuthTimings timings);

// Sends `Denied` with `reason` and gives the error `result` that ends the
// handshake. The viewer may already be gone, so a failed send changes nothing.
quic::Task<Error> host_deny(quic::SendStream& control, std::string reason, std::string result);

// When the host is locked, refuses with `Denied` "Çok fazla hatalı deneme. 5
// dakika sonra tekrar deneyin" and fails with "kilitli".
quic::Task<Result<void>> host_refuse_if_locked(quic::SendStream& control, std::shared_ptr<AuthFailures> failures);

// The host's side of the password proof for a `Hello` that carried
// `viewer_message`: sends `AuthReply`, waits (bounded) for `AuthConfirm` and
// checks it under the lockout. Gives the host's confirmation for `Accepted`.
// Failures: the SPAKE2 text; "AuthConfirm bekleniyordu"; a wrong tag is
// recorded, then after a pause `Denied` "Parola hatalı" and "hatalı parola
// ({viewer_name})"; a host locked meanwhile refuses as above.
quic::Task<Result<AuthTag>> host_prove_password(quic::BiStream& control, std::shared_ptr<AuthFailures> failures,
                                                std::string password_key, std::vector<std::uint8_t> viewer_message,
                                                std::vector<std::uint8_t> exporter, std::string viewer_name,
                                                HostAuthTimings timings);

// With `only_known_devices`, refuses a viewer that is not known with `Denied`
// "Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir" and fails with
// "bilinmeyen cihaz ({viewer_name})".
quic::Task<Result<void>> host_refuse_unknown_device(quic::SendStream& control, bool only_known_devices, bool known,
                                                    std::string viewer_name);

// The session's permissions: viewing always, every other flag only when the
// viewer asked for it and the unattended set allows it.
proto::SessionPerms granted_perms(const proto::SessionPerms& requested, const proto::SessionPerms& unattended);

}  // namespace norvale::net
