// The relay port: it tells the two parties of an introduction the address
// their probes came from, and carries the datagrams of an introduced session
// between the two sockets that registered for it, both ways, within the
// session's byte and time limits. Nobody else gets a datagram from it.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>

#include <boost/asio/ip/udp.hpp>

#include "core/net/candidates.hpp"
#include "core/net/punch.hpp"
#include "rt/asio.hpp"
#include "server/limits.hpp"

namespace norvale::server {

// The largest datagram the relay forwards: the largest UDP payload that
// crosses a path of 1500-byte packets over IPv4 unfragmented. The sessions'
// QUIC sends at most 1452 bytes (the same bound over IPv6), so every packet
// of theirs fits, and nothing the size of a fragmented datagram (up to 64 KB
// each) is ever relayed.
inline constexpr std::size_t max_relayed_datagram = 1472;

// Whether `datagram` can be a QUIC packet of a relayed session: at least
// quic::min_packet_size bytes, max_relayed_datagram at most,
// not one of the relay's own datagrams (they begin with net::datagram_tag),
// and, with a long header, of QUIC version 1, the one both ends speak.
bool relayable(std::span<const std::uint8_t> datagram);

// The IP addresses of the two parties of an introduction: the host's
// registration and the viewer's connection. Each side of the session is
// registered only from its party's address; the port may differ (a NAT
// gives each socket its own).
struct Parties {
    boost::asio::ip::address host;
    boost::asio::ip::address viewer;
};

// Why a probe was neither registered nor answered.
enum class ProbeRefusal {
    unknown_session,
    foreign_address,  // not from the party introduced for its side
    server_socket,    // from one of this server's own sockets
    too_often,        // over relay_replies_per_second for its address
};

// The sessions the relay serves and their two sockets. Thread-safe.
class RelayTable {
public:
    // `own` are this server's sockets, never a side of a session.
    RelayTable(const Limits& limits, net::ServerSockets own)
        : limits_(limits), own_(std::move(own)), replies_(limits.relay_replies_per_second) {}

    // Makes `session` known for `parties`; only known sessions are relayed.
    void open(std::uint64_t session, Parties parties, Clock::time_point now);
    // Records the socket that sent `probe` as that side of its session, to
    // be answered, or says why not. A later probe of the same side (a NAT
    // that changed its mapping) takes the place of the earlier one.
    std::expected<void, ProbeRefusal> register_probe(const net::RelayProbe& probe,
                                                     const boost::asio::ip::udp::endpoint& from, Clock::time_point now);
    // The address the relay saw for one side of `session`, once it probed.
    std::optional<boost::asio::ip::udp::endpoint> seen(std::uint64_t session, std::uint8_t side_index) const;
    // Where a datagram of `size` bytes from `from` goes: the other socket of
    // its session, once both registered. Nothing for a stranger, or when the
    // session used up its bytes (it is then ended, with a log line).
    std::optional<boost::asio::ip::udp::endpoint> route(const boost::asio::ip::udp::endpoint& from, std::size_t size,
                                                        Clock::time_point now);
    // Ends sessions past their lifetime or idle too long.
    void expire(Clock::time_point now);
    std::size_t sessions() const;

private:
    struct Session {
        std::array<boost::asio::ip::address, 2> parties;
        std::array<std::optional<boost::asio::ip::udp::endpoint>, 2> sides;
        Clock::time_point opened;
        Clock::time_point last_active;
        std::uint64_t bytes = 0;
    };
    struct Side {
        std::uint64_t session = 0;
        std::uint8_t index = 0;
    };
    void end(std::unordered_map<std::uint64_t, Session>::iterator session);

    Limits limits_;
    const net::ServerSockets own_;
    mutable std::mutex mutex_;
    RateLimiter replies_;
    std::unordered_map<std::uint64_t, Session> sessions_;
    std::unordered_map<boost::asio::ip::udp::endpoint, Side> by_address_;
};

// Serves the relay on `socket` until cancelled: answers the probes `table`
// registers and forwards what it routes; everything else is dropped. The
// work runs on the socket's executor (the server puts the socket on the
// runtime's network thread); cancelled, it returns once that work has ended.
rt::awaitable<void> run_relay(boost::asio::ip::udp::socket& socket, RelayTable& table);

}  // namespace norvale::server
