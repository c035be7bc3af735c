// A QUIC endpoint on a UDP socket the caller bound: client connections, and
// server connections when a server configuration is given, routed by
// connection ID. Datagrams that are not QUIC are ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "quic/connection.hpp"
#include "quic/settings.hpp"

namespace norvale::quic {

// The smallest QUIC packet, a stateless reset (RFC 9000 §10.3): a first
// byte, four unpredictable bytes and a 16-byte token. Every protected packet
// is larger, since its header-protection sample ends 20 bytes past its
// packet number's start. An endpoint drops a shorter datagram unread.
inline constexpr std::size_t min_packet_size = 21;

namespace detail {
struct EndpointHandle;
}

// What an endpoint holds and how often it turned clients away, as of the
// end of the strand's latest piece of work.
struct EndpointStats {
    // Connections of either role, closing ones included; each holds an
    // ngtcp2 connection and a TLS session.
    std::size_t connections = 0;
    // Server connections still in their handshake.
    std::size_t handshaking = 0;
    // Handshaken server connections waiting for accept().
    std::size_t queued = 0;
    std::uint64_t retries_sent = 0;
    // Initials dropped at an admission cap.
    std::uint64_t initials_dropped = 0;
    // Clients sent away with a CONNECTION_CLOSE: an invalid Retry token, or
    // a handshake that ended into a full accept queue.
    std::uint64_t refused = 0;
    // The memory the receive buffers of all its connections take.
    std::size_t receive_buffer_bytes = 0;
};

class Endpoint {
public:
    // All state of the endpoint and its connections lives on one strand of
    // the socket's executor.
    static Result<Endpoint> create(boost::asio::ip::udp::socket socket,
                                   std::shared_ptr<const ServerConfig> server = nullptr);

    // Completes when the handshake is done, or fails with its error.
    Task<Result<Connection>> connect(ClientConfig config, boost::asio::ip::udp::endpoint remote,
                                     std::string server_name);
    // The next connection a client opened, once its handshake is done.
    // After stop_admitting it fails with "uç nokta yeni bağlantı almıyor"
    // once the handshakes under way have all ended.
    Task<Result<Connection>> accept();
    // From now on no client is admitted (their Initials are dropped); the
    // handshakes under way go on and accept() still delivers them, so a
    // window for arrivals counts an attempt by its first packet, not by
    // when its handshake ends. Any thread.
    void stop_admitting();

    boost::asio::ip::udp::endpoint local_address() const;
    // Any thread.
    EndpointStats stats() const;
    // Closes every connection with `code` and `reason`, then the socket.
    void close(std::uint64_t code, std::string_view reason);

private:
    explicit Endpoint(std::shared_ptr<detail::EndpointHandle> handle);
    std::shared_ptr<detail::EndpointHandle> handle_;
};

}  // namespace norvale::quic
