// The GnuTLS side of a QUIC connection: TLS 1.3 sessions for either role with
// one ALPN entry, log forwarding, and the facts read after the handshake.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include "base/error.hpp"

namespace norvale::quic::detail {

// A session configured for ngtcp2. A client session calls
// `verify(gnutls_session_get_ptr)` for the server's certificate.
Result<gnutls_session_t> make_tls_session(bool server, const std::string& alpn, void* server_credentials,
                                          const std::string& server_name, ngtcp2_crypto_conn_ref* ref,
                                          gnutls_certificate_verify_function* verify);

// The recv_crypto_data callback: the TLS session's, while there is one. A
// session released after the handshake takes no more TLS data: TLS 1.3 over
// QUIC has no message for it then that this side would accept, so the
// connection fails with an unexpected_message alert.
int recv_crypto_data(ngtcp2_conn* conn, ngtcp2_crypto_level level, std::uint64_t offset, const std::uint8_t* data,
                     std::size_t length, void* user_data);

// Frees `session` and detaches it from `conn`, which keeps its keys.
void release_tls_session(ngtcp2_conn* conn, gnutls_session_t& session);

std::vector<std::uint8_t> peer_certificate(gnutls_session_t session);
std::string selected_alpn(gnutls_session_t session);
Result<std::vector<std::uint8_t>> export_keying_material(gnutls_session_t session, std::string_view label,
                                                         std::size_t length);

}  // namespace norvale::quic::detail
