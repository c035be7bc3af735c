// A UDP datagram with a source address of the test's choice, sent through a
// raw IPv4 socket, as an attacker who forges its source would send it.
#pragma once

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "base/big_endian.hpp"

namespace norvale::server::testing {

// Whether this process may open a raw socket (it needs root or CAP_NET_RAW).
inline bool raw_sockets_allowed() {
    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

// Sends `payload` from `from` to `to` (both IPv4); false when no raw socket
// can be opened or the send fails.
inline bool send_spoofed(const boost::asio::ip::udp::endpoint& from, const boost::asio::ip::udp::endpoint& to,
                         std::span<const std::uint8_t> payload) {
    constexpr std::size_t ip_header = 20;
    constexpr std::size_t udp_header = 8;
    std::vector<std::uint8_t> packet(ip_header + udp_header + payload.size());
    const std::span bytes(packet);
    packet[0] = 0x45;  // IPv4, a header of five words
    big_endian::store16(bytes.subspan<2, 2>(), static_cast<std::uint16_t>(packet.size()));
    packet[8] = 64;  // time to live
    packet[9] = IPPROTO_UDP;
    // The kernel fills in the header checksum; a UDP checksum of 0 means none.
    big_endian::store32(bytes.subspan<12, 4>(), from.address().to_v4().to_uint());
    big_endian::store32(bytes.subspan<16, 4>(), to.address().to_v4().to_uint());
    big_endian::store16(bytes.subspan<20, 2>(), from.port());
    big_endian::store16(bytes.subspan<22, 2>(), to.port());
    big_endian::store16(bytes.subspan<24, 2>(), static_cast<std::uint16_t>(udp_header + payload.size()));
    std::ranges::copy(payload, packet.begin() + ip_header + udp_header);

    const int fd = ::socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_RAW);
    if (fd < 0) return false;
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_addr.s_addr = htonl(to.address().to_v4().to_uint());
    const auto sent = ::sendto(fd, packet.data(), packet.size(), 0, reinterpret_cast<const sockaddr*>(&destination),
                               sizeof destination);
    ::close(fd);
    return sent == static_cast<ssize_t>(packet.size());
}

}  // namespace norvale::server::testing
