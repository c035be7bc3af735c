// The values a QUIC connection runs with: transport settings shared by every
// connection, and the TLS side of the server and client roles.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace norvale::quic {

// Transport values of one connection. The defaults are the program's single
// transport configuration; tests shorten the time-outs.
struct TransportSettings {
    std::chrono::milliseconds idle_timeout{20000};
    // Zero turns keep-alive off.
    std::chrono::milliseconds keep_alive_interval{3000};
    std::chrono::milliseconds initial_rtt{50};
    // Receive windows granted to the peer.
    std::uint64_t stream_receive_window = 0x1000000;
    std::uint64_t connection_receive_window = 0x2000000;
    // Bytes written by the application and not yet acknowledged by the peer,
    // over all streams of the connection; writers wait beyond it.
    std::uint64_t connection_send_window = 0x2000000;
    std::uint64_t max_concurrent_bidi_streams = 100;
    std::uint64_t max_concurrent_uni_streams = 16;
    // Received datagrams waiting for the application; the oldest are dropped
    // beyond this many bytes, each datagram counting at least 64.
    std::size_t datagram_receive_buffer = 1250000;
    // Datagrams waiting to be sent; the oldest are dropped beyond it.
    std::size_t datagram_send_buffer = 0x100000;
    // Path MTU discovery from the 1200-byte QUIC minimum up to this size.
    bool mtu_discovery = true;
    std::size_t max_udp_payload_size = 1452;
    // How many of the peer's connection IDs this end keeps: the peer issues
    // it that many less one spare IDs, and keeps a record of each for the
    // connection's life. 2, the least QUIC allows, leaves one spare for a
    // new path.
    std::uint64_t active_connection_id_limit = 8;
    // Frees the TLS session once the handshake is done, about 10 KiB a
    // connection, for a peer that only exchanges small messages. From then
    // on export_keying_material fails, and TLS data the peer sends closes
    // the connection with an unexpected_message alert.
    bool release_tls_after_handshake = false;
    // ngtcp2's pools larger than a page each get a mapping of their own
    // (detail/page_memory.hpp), so that a connection pays only for the
    // pages it touches, for a peer that only exchanges small messages.
    bool page_backed_memory = false;
};

// How many connections a server endpoint takes in, in all and before they
// are accepted, so that a flood of Initial packets costs it bounded memory
// (each connection holds an ngtcp2 connection and a TLS session, about
// 100 KiB). An Initial beyond any cap is dropped before anything is
// allocated for it; a client retransmits it later.
struct AdmissionLimits {
    // Connections the endpoint holds, of either role and in any state.
    std::size_t max_connections = 1024;
    // Server connections from one source address (any port), in any state.
    std::size_t max_connections_per_address = 64;
    // Connections still in their handshake, over all clients.
    std::size_t max_handshakes = 256;
    // Connections in handshake from one source address (any port).
    std::size_t max_handshakes_per_address = 16;
    // From this many connections in handshake on, a client without a Retry
    // token is sent a stateless Retry and must come back with the token,
    // proving it receives at its address. Zero retries every client.
    std::size_t retry_threshold = 32;
    // Handshaken connections not yet taken by accept(). While it is full new
    // Initials are dropped, and a handshake that ends into a full queue is
    // closed with CONNECTION_REFUSED.
    std::size_t max_accept_queue = 64;
    // How long a Retry token is accepted after it was issued.
    std::chrono::milliseconds retry_token_lifetime{10000};
};

// A server's certificate (DER, a chain of one), its private key (PKCS#8 DER),
// the one application protocol it speaks and its admission limits. Immutable
// once created and shared by every connection the server accepts.
class ServerConfig {
public:
    static Result<std::shared_ptr<const ServerConfig>> create(std::span<const std::uint8_t> certificate_der,
                                                              std::span<const std::uint8_t> private_key_der,
                                                              std::string alpn, TransportSettings transport = {},
                                                              AdmissionLimits admission = {});

    ~ServerConfig();
    ServerConfig(const ServerConfig&) = delete;
    ServerConfig& operator=(const ServerConfig&) = delete;

    const std::string& alpn() const noexcept { return alpn_; }
    const TransportSettings& transport() const noexcept { return transport_; }
    const AdmissionLimits& admission() const noexcept { return admission_; }
    // The GnuTLS certificate credentials (gnutls_certificate_credentials_t).
    void* credentials() const noexcept { return credentials_; }

private:
    ServerConfig() = default;
    std::string alpn_;
    TransportSettings transport_;
    AdmissionLimits admission_;
    void* credentials_ = nullptr;
};

// How a client judges the server's certificate. The handshake signature is
// verified in every case, so the server must hold the certificate's key.
struct CertificateCheck {
    // SHA-256 of the end-entity certificate's DER; absent accepts any
    // certificate. A pin of any other length than 32 bytes never matches.
    std::optional<std::vector<std::uint8_t>> pinned_sha256;
    // The connection error when the pin does not match (the caller's text).
    std::string mismatch_text;
};

struct ClientConfig {
    std::string alpn;
    CertificateCheck certificate_check;
    TransportSettings transport;
};

}  // namespace norvale::quic
