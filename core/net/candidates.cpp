#include "core/net/candidates.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <variant>

namespace norvale::net {
namespace {

bool reachable(const proto::SocketAddrV4& address) {
    const auto& ip = address.ip;
    const bool unspecified = std::ranges::all_of(ip, [](std::uint8_t octet) { return octet == 0; });
    const bool broadcast = std::ranges::all_of(ip, [](std::uint8_t octet) { return octet == 0xff; });
    const bool multicast = (ip[0] & 0xf0) == 0xe0;  // 224.0.0.0/4
    return address.port != 0 && !unspecified && !broadcast && !multicast;
}

bool reachable(const proto::SocketAddrV6& address) {
    const auto& ip = address.ip;
    const bool unspecified = std::ranges::all_of(ip, [](std::uint8_t octet) { return octet == 0; });
    const bool multicast = ip[0] == 0xff;  // ff00::/8
    return address.port != 0 && !unspecified && !multicast;
}

}  // namespace

proto::SocketAddress to_socket_address(const boost::asio::ip::udp::endpoint& address) {
    if (address.address().is_v4()) return proto::SocketAddrV4{address.address().to_v4().to_bytes(), address.port()};
    return proto::SocketAddrV6{address.address().to_v6().to_bytes(), address.port()};
}

boost::asio::ip::udp::endpoint to_endpoint(const proto::SocketAddress& address) {
    return std::visit(
        [](const auto& a) -> boost::asio::ip::udp::endpoint {
            using Ip = std::conditional_t<std::is_same_v<std::decay_t<decltype(a)>, proto::SocketAddrV4>,
                                          boost::asio::ip::address_v4, boost::asio::ip::address_v6>;
            return {Ip(a.ip), a.port};
        },
        address);
}

std::vector<proto::SocketAddress> filter_candidates(std::span<const proto::SocketAddress> addresses) {
    std::vector<proto::SocketAddress> kept;
    for (const auto& address : addresses) {
        if (kept.size() == max_candidates) break;
        if (!std::visit([](const auto& a) { return reachable(a); }, address)) continue;
        if (std::ranges::find(kept, address) == kept.end()) kept.push_back(address);
    }
    return kept;
}

}  // namespace norvale::net
