// Joining two machines behind NATs: a socket learns its public address from
// the server's relay, punch datagrams open the NATs on the way, and direct
// QUIC attempts to the peer's candidate addresses race one through the relay.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/udp.hpp>

#include "base/error.hpp"
#include "core/net/socket.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/settings.hpp"

namespace norvale::net {

// The first bytes of every datagram exchanged with the server's relay and
// with peers, before the kind letter: the relay reads them too, so they are
// fixed.
inline constexpr std::array<std::uint8_t, 3> datagram_tag = {0x00, 'N', 'V'};

// The relay's datagrams: the tag, a kind letter, then the kind's body. A
// probe carries the side byte (side index + 1) and the session number
// (big-endian), a reply the text of the address the relay saw the probe come
// from.
inline constexpr std::uint8_t relay_probe_kind = 'P';
inline constexpr std::uint8_t relay_reply_kind = 'R';
inline constexpr std::size_t relay_header_size = datagram_tag.size() + 1;
inline constexpr std::size_t relay_probe_size = relay_header_size + 1 + 8;
inline constexpr std::size_t max_relay_reply_size = 128;

constexpr std::array<std::uint8_t, relay_header_size> relay_datagram_header(std::uint8_t kind) {
    return {datagram_tag[0], datagram_tag[1], datagram_tag[2], kind};
}

struct RelayProbe {
    std::uint8_t side_index = 0;  // 0 host, 1 viewer
    std::uint64_t session = 0;
    bool operator==(const RelayProbe&) const = default;
};

std::array<std::uint8_t, relay_probe_size> relay_probe(std::uint64_t session, std::uint8_t side_index);
// The probe `datagram` is, or nothing when it is not exactly one (a side
// byte other than 1 or 2 included).
std::optional<RelayProbe> parse_relay_probe(std::span<const std::uint8_t> datagram);
// The reply telling a prober that the relay saw it at `seen`.
std::vector<std::uint8_t> relay_reply(const boost::asio::ip::udp::endpoint& seen);
// The public address a relay reply carries; nothing for any other datagram.
std::optional<boost::asio::ip::udp::endpoint> parse_relay_reply(std::span<const std::uint8_t> datagram);

// The server name every session connection asks a host for.
inline constexpr std::string_view host_server_name = "quendal";
// How long a direct attempt and the relayed attempt may take to connect.
inline constexpr std::chrono::seconds direct_attempt_limit{6};
inline constexpr std::chrono::seconds relay_attempt_limit{8};

// Registers `socket` with the relay at `relay` for the introduction numbered
// `session` and gives the socket address the relay saw the probe come from.
// `side_index` is 0 for the host, 1 for the viewer. A probe goes out up to 25
// times, each followed by a wait of up to 200 ms for one datagram (about 5 s
// in all); only a reply from `relay` that carries a socket address ends the
// registration, anything else uses up its attempt.
// Errors: the system error at once when a probe cannot be sent;
// "sunucu relay portuna ulaşılamıyor ({})" (translated, with the relay
// address) after the last attempt.
// `socket` stays the caller's and must outlive the call; it is ready for
// make_endpoint afterwards.
quic::Task<Result<boost::asio::ip::udp::endpoint>> relay_register(boost::asio::ip::udp::endpoint relay,
                                                                  UdpSocket& socket, std::uint64_t session,
                                                                  std::uint8_t side_index);

// Sends one punch datagram to every candidate in order, five times, 40 ms
// apart (about 200 ms, also for an empty list); send errors are ignored.
// `socket` must outlive the call.
quic::Task<void> send_punch_datagrams(UdpSocket& socket, std::vector<boost::asio::ip::udp::endpoint> candidates);

// A connection to the host and the text that tells the user its path:
// "doğrudan P2P ({})" with the host's address, or "sunucu relay".
struct ConnectedRoute {
    quic::Connection connection;
    std::string label;
};

struct PunchRequest {
    // The host's addresses in the order the server gave them; repeats are
    // tried once.
    std::vector<boost::asio::ip::udp::endpoint> candidates;
    // The server's relay, tried after `relay_head_start` when given.
    std::optional<boost::asio::ip::udp::endpoint> relay;
    std::chrono::milliseconds relay_head_start{0};
    // On the socket that was registered with the relay; every attempt
    // shares it.
    quic::Endpoint endpoint;
    // The session's client configuration.
    quic::ClientConfig config;
};

// One direct attempt: a connection to `candidate` within
// direct_attempt_limit, labelled "doğrudan P2P ({})" (translated, with the
// address). Errors: the connection's, or "zaman aşımı".
quic::Task<Result<ConnectedRoute>> punch_connect_task(quic::Endpoint endpoint, quic::ClientConfig config,
                                                      boost::asio::ip::udp::endpoint candidate);

// The relayed attempt: waits `head_start`, then connects to `relay` within
// relay_attempt_limit, labelled "sunucu relay" (translated). Errors: the
// connection's, or "zaman aşımı".
quic::Task<Result<ConnectedRoute>> relay_connect_task(quic::Endpoint endpoint, quic::ClientConfig config,
                                                      boost::asio::ip::udp::endpoint relay,
                                                      std::chrono::milliseconds head_start);

// Starts a direct attempt for every distinct candidate and the relayed
// attempt when a relay is given, all at once, and gives the first connection
// made; the attempts still running are cancelled and awaited before it
// returns. The connection keeps the endpoint alive.
// Errors: "bağlantı adayı yok" (translated) when there is nothing to try;
// the error of the attempt that failed last when all fail.
quic::Task<Result<ConnectedRoute>> punch_race(PunchRequest request);

}  // namespace norvale::net
