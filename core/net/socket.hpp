// UDP sockets and this machine's interface addresses: the ground every QUIC
// path of the program stands on. IPv4 only.
#pragma once

#include <boost/asio/ip/address_v4.hpp>
#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace norvale::net {

// Receive and send buffers asked for on every socket.
inline constexpr int udp_buffer_size = 0x800000;

// A bound, non-blocking, close-on-exec IPv4 UDP socket; closed when dropped.
class UdpSocket {
public:
    explicit UdpSocket(int fd) noexcept : fd_(fd) {}

    int native_handle() const noexcept { return fd_.get(); }
    // Hands the descriptor over; this object no longer closes it.
    int release() noexcept { return fd_.release(); }
    // The port the socket is bound to.
    Result<std::uint16_t> local_port() const;

private:
    UniqueFd fd_;
};

// Binds 0.0.0.0:`port` (0 lets the system choose) with 8 MiB buffers where the
// system grants them. Errors: the system error when the socket cannot be
// created or made non-blocking; "UDP {} portu açılamadı" (translated, with
// the port) carrying the system error when the bind fails.
Result<UdpSocket> bind_udp(std::uint16_t port);

// True for an address that can be a hole-punching candidate: not loopback
// (127/8), not link-local (169.254/16), not 0.0.0.0.
bool is_candidate_address(const boost::asio::ip::address_v4& address);

// The IPv4 candidate addresses of this machine's interfaces in the order the
// system lists them; empty when the list cannot be read.
std::vector<boost::asio::ip::address_v4> interface_addresses();

// interface_addresses with `port` attached to each.
std::vector<boost::asio::ip::udp::endpoint> local_addresses(std::uint16_t port);

}  // namespace norvale::net
