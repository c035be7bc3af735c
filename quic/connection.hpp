// One QUIC connection: its streams, datagrams, statistics, TLS facts and
// closing. A Connection is a shared handle, usable from any runtime thread;
// the connection is closed with code 0 when its last handle and stream go.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "quic/settings.hpp"
#include "quic/stream.hpp"

namespace norvale::quic {

namespace detail {
struct ConnectionHandle;
}

struct ConnectionStats {
    // The smoothed round-trip estimate (the initial estimate before a sample).
    std::chrono::nanoseconds rtt{};
    std::chrono::nanoseconds latest_rtt{};
    std::chrono::nanoseconds min_rtt{};
    std::uint64_t congestion_window = 0;
    std::uint64_t bytes_in_flight = 0;
    // Packets declared lost that carried stream data or a datagram; it only
    // grows.
    std::uint64_t lost_packets = 0;
    // UDP payload bytes sent to and received from the peer.
    std::uint64_t bytes_sent = 0;
    std::uint64_t bytes_received = 0;
    std::size_t path_mtu = 0;
    // The memory the receive buffers take: stream data and datagrams that
    // arrived and were not read yet.
    std::size_t receive_buffer_bytes = 0;
};

// Why a connection ended.
struct ConnectionClose {
    enum class Kind {
        local,            // this side closed it
        application,      // the peer's application closed it with `code`
        transport,        // a transport or TLS error `code`, from either side
        idle_timeout,     // nothing heard within the idle time-out
        endpoint_closed,  // the endpoint was closed with `code`
    };
    Kind kind = Kind::local;
    std::uint64_t code = 0;
    std::string reason;
    // The text a caller shows, carrying the code and the reason; its kind
    // is `kind` (once the connection has ended).
    Error error{"bağlantı kapatıldı"};
};

class Connection {
public:
    // An empty handle, to be assigned.
    Connection() = default;
    explicit Connection(std::shared_ptr<detail::ConnectionHandle> handle);

    // Waits while the peer allows no further stream.
    Task<Result<BiStream>> open_bi();
    Task<Result<SendStream>> open_uni();
    Task<Result<BiStream>> accept_bi();
    // Peer-opened unidirectional streams, in stream-ID order.
    Task<Result<RecvStream>> accept_uni();

    // The largest datagram that can be sent now; absent when the peer takes
    // none or the handshake is not done.
    std::optional<std::size_t> max_datagram_size() const;
    // Queues one datagram; callable from any thread.
    Result<void> send_datagram(std::span<const std::uint8_t> data);
    Task<Result<std::vector<std::uint8_t>>> read_datagram();

    // From now on grants the peer the larger receive windows of `target`,
    // per stream and for the connection, and queues up to its larger
    // datagram receive buffer; smaller values change nothing. Streams open
    // now get the difference at once, streams opened later the larger
    // window, and the connection the difference. A server that admits its
    // peers only after a handshake of its own starts them with small
    // windows and raises them once the peer is admitted.
    void raise_receive_windows(const TransportSettings& target);

    // Closes with an application code and a reason for the peer; pending
    // operations fail.
    void close(std::uint64_t code, std::string_view reason);
    // Returns once the connection has ended, with why.
    Task<ConnectionClose> closed();

    ConnectionStats stats() const;
    boost::asio::ip::udp::endpoint remote_address() const;
    // The negotiated application protocol.
    const std::string& alpn() const;
    // The peer's end-entity certificate (DER); empty for a client peer.
    const std::vector<std::uint8_t>& peer_certificate() const;
    // TLS keying material exported with `label` and an empty context.
    Task<Result<std::vector<std::uint8_t>>> export_keying_material(std::string_view label, std::size_t length) const;

private:
    std::shared_ptr<detail::ConnectionHandle> handle_;
};

}  // namespace norvale::quic
