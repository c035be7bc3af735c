// The relay port: it tells every prober the address it came from, and
// carries the datagrams of an introduced session between the two sockets
// that registered for it, both ways, within the session's byte and time
// limits.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <unordered_map>

#include <boost/asio/ip/udp.hpp>

#include "core/net/punch.hpp"
#include "rt/asio.hpp"
#include "server/limits.hpp"

namespace norvale::server {

// The sessions the relay serves and their two sockets. Thread-safe.
class RelayTable {
public:
    explicit RelayTable(const Limits& limits) : limits_(limits) {}

    // Makes `session` known; only known sessions are relayed.
    void open(std::uint64_t session, Clock::time_point now);
    // Records the socket that sent `probe` as that side of its session;
    // false when the session is unknown. A later probe of the same side
    // (a NAT that changed its mapping) takes the place of the earlier one.
    bool register_probe(const net::RelayProbe& probe, const boost::asio::ip::udp::endpoint& from,
                        Clock::time_point now);
    // The address the relay saw for one side of `session`, once it probed.
    std::optional<boost::asio::ip::udp::endpoint> seen(std::uint64_t session, std::uint8_t side_index) const;
    // Where a datagram of `size` bytes from `from` goes: the other socket of
    // its session, once both registered. Nothing for a stranger, or when the
    // session used up its bytes (it is then ended, with a log line).
    std::optional<boost::asio::ip::udp::endpoint> route(const boost::asio::ip::udp::endpoint& from,
                                                        std::size_t size, Clock::time_point now);
    // Ends sessions past their lifetime or idle too long.
    void expire(Clock::time_point now);
    std::size_t sessions() const;

private:
    struct Session {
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
    mutable std::mutex mutex_;
    std::unordered_map<std::uint64_t, Session> sessions_;
    std::unordered_map<boost::asio::ip::udp::endpoint, Side> by_address_;
};

// Serves the relay on `socket` until cancelled: answers every probe with
// its reply and forwards what `table` routes.
rt::awaitable<void> run_relay(boost::asio::ip::udp::socket& socket, RelayTable& table);

}  // namespace norvale::server
