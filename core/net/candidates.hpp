// The hole-punching candidates a side may send or be sent: every address a
// peer could plausibly answer on, each once, and never more than a handful,
// so that a hostile list cannot turn a punch spray into a flood.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "proto/rendezvous.hpp"

namespace norvale::net {

// A socket address in its wire form and back (an IPv6 address travels
// without flow information and scope id).
proto::SocketAddress to_socket_address(const boost::asio::ip::udp::endpoint& address);
boost::asio::ip::udp::endpoint to_endpoint(const proto::SocketAddress& address);

// The most candidates one Candidates or PeerCandidates message carries.
inline constexpr std::size_t max_candidates = 16;

// The first max_candidates distinct addresses of `addresses` in their order,
// after dropping those no peer can be reached at: port 0, the unspecified
// address (0.0.0.0, ::), the IPv4 broadcast address and multicast addresses.
std::vector<proto::SocketAddress> filter_candidates(std::span<const proto::SocketAddress> addresses);

}  // namespace norvale::net
