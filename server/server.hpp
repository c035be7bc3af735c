// The running rendezvous server: the QUIC endpoint that clients reach, the
// relay port beside it, one task per client connection and the sweep that
// drops what has gone stale.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "quic/settings.hpp"
#include "rt/asio.hpp"
#include "server/config.hpp"

namespace norvale::server {

inline constexpr std::string_view rendezvous_alpn = "quendal-rv/1";

// Where a started server listens and the fingerprint text clients pin.
struct Listening {
    std::uint16_t port = 0;
    std::uint16_t relay_port = 0;
    std::string fingerprint;
};

// The transport of rendezvous connections: the program's values, except
// that a client gets the one bidirectional stream it talks on and no other,
// windows that hold its longest message once and no datagram buffers, since
// nothing here travels in datagrams, the TLS session is freed once the
// handshake is done, ngtcp2's blocks are page-backed, the client keeps one
// spare connection ID and the server sends no keep-alives of its own (the
// client's keep the connection open). So a client parks little on the
// server beyond what the server reads, and a registration held costs little
// more than the part of its QUIC connection in use.
quic::TransportSettings rendezvous_transport();

// The fingerprint text of a DER certificate as clients pin it: its SHA-256
// digest in upper-case hexadecimal pairs joined by ":".
std::string certificate_fingerprint(std::span<const std::uint8_t> certificate_der);

// Makes (or loads) the certificate and the device bindings in the data
// directory, binds both ports, calls `started` once (before any client is
// served) and serves until cancelled or until its endpoint fails. Either way
// it closes every client connection, waits until every task it started has
// ended and stores the bindings before it returns, so both ports are free
// then. Errors: what keeps it from starting (the certificate, the bindings, a
// port in use, a bad setting), or the endpoint's failure.
rt::awaitable<Result<void>> serve(Settings settings, std::function<void(const Listening&)> started);

}  // namespace norvale::server
