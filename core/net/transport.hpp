// The one QUIC transport configuration of the program, the TLS configurations
// of its clients and its host, and QUIC endpoints on our own sockets.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "core/net/socket.hpp"
#include "quic/endpoint.hpp"
#include "quic/settings.hpp"

namespace norvale::net {

// The transport values every connection of the program runs with, client and
// server alike.
quic::TransportSettings transport_config();

// A client configuration for the application protocol `alpn`. With a
// fingerprint text (see parse_fingerprint) the server's certificate must have
// that SHA-256 digest, else the handshake fails with "sunucu sertifika parmak
// izi eşleşmiyor" (translated); without one any certificate is accepted, and
// the server still has to prove it holds the certificate's key.
Result<quic::ClientConfig> client_crypto_config(std::string_view alpn, std::optional<std::string_view> fingerprint);

// A server configuration: its certificate (a chain of one), its key, the one
// application protocol, no client certificates. Sessions use the program's
// transport values; a server whose clients send only small messages passes
// smaller ones, and its own admission limits.
Result<std::shared_ptr<const quic::ServerConfig>> server_crypto_config(
    std::span<const std::uint8_t> certificate_der, std::span<const std::uint8_t> key_der, std::string_view alpn,
    quic::TransportSettings transport = transport_config(), quic::AdmissionLimits admission = {});

// A QUIC endpoint on `socket`, driven by the runtime of the calling task;
// it accepts connections only when `server` is given. The endpoint owns the
// socket from then on.
quic::Task<Result<quic::Endpoint>> make_endpoint(UdpSocket socket,
                                                 std::shared_ptr<const quic::ServerConfig> server = nullptr);

}  // namespace norvale::net
