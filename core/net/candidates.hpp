// The hole-punching candidates a side may send or be sent: every address a
// peer could plausibly answer on, each once, and never more than a handful,
// so that a hostile list cannot turn a punch spray into a flood.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "proto/rendezvous.hpp"

namespace norvale::net {

// A socket address in its wire form and back (an IPv6 address travels
// without flow information and scope id).
proto::SocketAddress to_socket_address(const boost::asio::ip::udp::endpoint& address);
boost::asio::ip::udp::endpoint to_endpoint(const proto::SocketAddress& address);

// The sockets of a rendezvous server as one side knows them: one of `ports`
// on one of `addresses`. Every loopback address stands for all of them, as
// a socket bound to every address answers on each of them.
struct ServerSockets {
    std::vector<boost::asio::ip::address> addresses;
    std::vector<std::uint16_t> ports;

    bool contains(const boost::asio::ip::udp::endpoint& socket) const;
};

// Where a candidate list comes from: `sender` is the address of the side
// that sent it (on the server, the client's connection; on a client, the
// server's, through which the list came), and `server` the server's own
// sockets, where no peer is ever reached.
struct CandidateSource {
    boost::asio::ip::address sender;
    ServerSockets server;
};

// The most candidates one Candidates or PeerCandidates message carries.
inline constexpr std::size_t max_candidates = 16;

// The first max_candidates distinct addresses of `addresses` in their order,
// after dropping those no peer can be reached at: port 0, the unspecified
// address (0.0.0.0, ::), the IPv4 broadcast address, multicast addresses,
// the server's own sockets, and loopback addresses unless `source.sender`
// is a loopback address itself (then every party is on this one machine).
// An IPv4-mapped IPv6 address (::ffff:a.b.c.d) is judged as its IPv4 form.
std::vector<proto::SocketAddress> filter_candidates(std::span<const proto::SocketAddress> addresses,
                                                    const CandidateSource& source);

}  // namespace norvale::net
