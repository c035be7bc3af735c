#include "core/rendezvous/addresses.hpp"

#include <algorithm>

#include "core/net/candidates.hpp"

namespace norvale::rendezvous {
namespace {

namespace ip = boost::asio::ip;

proto::SocketAddress to_wire(const ip::udp::endpoint& address) {
    if (address.address().is_v4()) return proto::SocketAddrV4{address.address().to_v4().to_bytes(), address.port()};
    return proto::SocketAddrV6{address.address().to_v6().to_bytes(), address.port()};
}

ip::udp::endpoint from_wire(const proto::SocketAddress& address) {
    if (const auto* v4 = std::get_if<proto::SocketAddrV4>(&address)) return {ip::address_v4(v4->ip), v4->port};
    const auto& v6 = std::get<proto::SocketAddrV6>(address);
    return {ip::address_v6(v6.ip), v6.port};
}

}  // namespace

std::vector<proto::SocketAddress> wire_candidates(const std::vector<ip::udp::endpoint>& addresses) {
    std::vector<proto::SocketAddress> wire;
    std::ranges::transform(net::filter_candidates(addresses), std::back_inserter(wire), to_wire);
    return wire;
}

std::vector<ip::udp::endpoint> peer_targets(const proto::server_msg::PeerCandidates& peer) {
    std::vector<ip::udp::endpoint> listed;
    std::ranges::transform(peer.addresses, std::back_inserter(listed), from_wire);
    auto targets = net::filter_candidates(listed);
    // The public address comes on top of the list's limit: behind a NAT it
    // is the one most likely to work.
    if (peer.public_address) {
        const ip::udp::endpoint seen[] = {from_wire(*peer.public_address)};
        for (const auto& address : net::filter_candidates(seen)) {
            if (std::ranges::find(targets, address) == targets.end()) targets.push_back(address);
        }
    }
    return targets;
}

}  // namespace norvale::rendezvous
