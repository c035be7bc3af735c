// Candidate addresses between their wire form and sockets, filtered the way
// the server filters them, both on the way out and on the way in.
#pragma once

#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "proto/rendezvous.hpp"

namespace norvale::rendezvous {

// This socket's candidates for the server whose relay is `relay`: the
// interface addresses with the port, filtered.
std::vector<proto::SocketAddress> wire_candidates(const std::vector<boost::asio::ip::udp::endpoint>& addresses,
                                                  const boost::asio::ip::udp::endpoint& relay);

// Where to punch and connect: the peer's addresses in the server's order,
// filtered as a list that came through the server whose relay is `relay`,
// then its public address when the server saw one and it is neither
// filtered out nor listed already.
std::vector<boost::asio::ip::udp::endpoint> peer_targets(const proto::server_msg::PeerCandidates& peer,
                                                         const boost::asio::ip::udp::endpoint& relay);

}  // namespace norvale::rendezvous
