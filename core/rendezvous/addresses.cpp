#include "core/rendezvous/addresses.hpp"

#include <algorithm>
#include <iterator>

#include "core/net/candidates.hpp"

namespace norvale::rendezvous {
namespace {

namespace ip = boost::asio::ip;

// A client knows the server by its relay: loopback candidates make sense
// only when that is on this machine too.
net::CandidateSource through(const ip::udp::endpoint& relay) {
    return {relay.address(), {{relay.address()}, {relay.port()}}};
}

}  // namespace

std::vector<proto::SocketAddress> wire_candidates(const std::vector<ip::udp::endpoint>& addresses,
                                                  const ip::udp::endpoint& relay) {
    std::vector<proto::SocketAddress> wire;
    std::ranges::transform(addresses, std::back_inserter(wire), net::to_socket_address);
    return net::filter_candidates(wire, through(relay));
}

std::vector<ip::udp::endpoint> peer_targets(const proto::server_msg::PeerCandidates& peer,
                                            const ip::udp::endpoint& relay) {
    const net::CandidateSource source = through(relay);
    auto kept = net::filter_candidates(peer.addresses, source);
    // The public address comes on top of the list's limit: behind a NAT it
    // is the one most likely to work.
    if (peer.public_address) {
        for (const auto& seen : net::filter_candidates(std::span(&*peer.public_address, 1), source)) {
            if (std::ranges::find(kept, seen) == kept.end()) kept.push_back(seen);
        }
    }
    std::vector<ip::udp::endpoint> targets;
    std::ranges::transform(kept, std::back_inserter(targets), net::to_endpoint);
    return targets;
}

}  // namespace norvale::rendezvous
