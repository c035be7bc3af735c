// The one QUIC connection every conversation with the rendezvous server runs
// on: the server resolved from the settings, a client endpoint of its own,
// the certificate pinned to the configured fingerprint, one stream of
// ClientMsg and ServerMsg frames.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/settings.hpp"
#include "quic/stream.hpp"

namespace norvale::rendezvous {

// The UDP port of a `server` setting that names none.
inline constexpr std::uint16_t default_server_port = 24316;
// The application protocol and the TLS server name of the rendezvous server.
inline constexpr std::string_view rendezvous_alpn = "quendal-rv/1";
inline constexpr std::string_view rendezvous_server_name = "quendal-server";
// How long the QUIC and TLS handshake may take, from the connection attempt on.
inline constexpr std::chrono::seconds handshake_limit{8};

// The transport to the rendezvous server: the program's values, with one
// spare connection ID asked of the server (the least QUIC allows, enough for
// a NAT that moves the connection to a new port), since the server keeps a
// record of each ID it issues for as long as the host stays registered.
quic::TransportSettings rendezvous_client_transport();

// Owned by the caller; dropping it (or closing `connection`) ends it.
struct RendezvousConnection {
    quic::Endpoint endpoint;  // client-only, on a socket of its own
    quic::Connection connection;
    quic::SendStream send;  // ClientMsg frames
    quic::RecvStream recv;  // ServerMsg frames
    // Where the connection goes; its IP address with a relay port is the
    // server's relay.
    boost::asio::ip::udp::endpoint server_addr;
    // Whether the settings pinned the server's certificate, so that what the
    // server says for its institution can be trusted.
    bool pinned = false;
};

// Connects to the settings' `server` (default port 24316), offering
// "quendal-rv/1" to "quendal-server" and pinning the certificate to
// `server_fingerprint` when that is not blank, and opens the stream. Only
// the handshake is limited in time (8 s). Errors:
// - "sunucu adresi çözümlenemedi" (translated, without cause; the cause is
//   logged at warn level) when the address does not resolve;
// - the socket's, endpoint's or configuration's own error (a fingerprint
//   text that does not parse among them);
// - "sunucuya bağlanırken zaman aşımı" (translated) after 8 s;
// - "sunucuya bağlanılamadı" (translated) with the transport's error as
//   cause, such as "sunucu sertifika parmak izi eşleşmiyor";
// - the connection's error when the stream cannot be opened.
// Nothing is left to clean up after an error.
quic::Task<Result<RendezvousConnection>> rendezvous_connect(config::Config settings);

}  // namespace norvale::rendezvous
