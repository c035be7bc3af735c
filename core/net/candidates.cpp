#include "core/net/candidates.hpp"

#include <algorithm>
#include <type_traits>
#include <variant>

namespace norvale::net {
namespace {

namespace ip = boost::asio::ip;

// An IPv4-mapped IPv6 address as the IPv4 address it reaches.
ip::address plain(const ip::address& address) {
    if (address.is_v6() && address.to_v6().is_v4_mapped()) {
        return ip::make_address_v4(ip::v4_mapped, address.to_v6());
    }
    return address;
}

bool same_machine(const ip::address& a, const ip::address& b) { return a == b || (a.is_loopback() && b.is_loopback()); }

bool reachable(const ip::udp::endpoint& candidate, const CandidateSource& source) {
    const ip::address address = candidate.address();
    const bool broadcast = address.is_v4() && address.to_v4() == ip::address_v4::broadcast();
    if (candidate.port() == 0 || address.is_unspecified() || broadcast || address.is_multicast()) return false;
    if (address.is_loopback() && !plain(source.sender).is_loopback()) return false;
    return !source.server.contains(candidate);
}

}  // namespace

proto::SocketAddress to_socket_address(const ip::udp::endpoint& address) {
    if (address.address().is_v4()) return proto::SocketAddrV4{address.address().to_v4().to_bytes(), address.port()};
    return proto::SocketAddrV6{address.address().to_v6().to_bytes(), address.port()};
}

ip::udp::endpoint to_endpoint(const proto::SocketAddress& address) {
    return std::visit(
        [](const auto& a) -> ip::udp::endpoint {
            using Ip = std::conditional_t<std::is_same_v<std::decay_t<decltype(a)>, proto::SocketAddrV4>,
                                          ip::address_v4, ip::address_v6>;
            return {Ip(a.ip), a.port};
        },
        address);
}

bool ServerSockets::contains(const ip::udp::endpoint& socket) const {
    const ip::address address = plain(socket.address());
    return std::ranges::find(ports, socket.port()) != ports.end() &&
           std::ranges::any_of(addresses, [&](const ip::address& own) { return same_machine(plain(own), address); });
}

std::vector<proto::SocketAddress> filter_candidates(std::span<const proto::SocketAddress> addresses,
                                                    const CandidateSource& source) {
    std::vector<proto::SocketAddress> kept;
    for (const auto& address : addresses) {
        if (kept.size() == max_candidates) break;
        const ip::udp::endpoint candidate = to_endpoint(address);
        if (!reachable({plain(candidate.address()), candidate.port()}, source)) continue;
        if (std::ranges::find(kept, address) == kept.end()) kept.push_back(address);
    }
    return kept;
}

}  // namespace norvale::net
