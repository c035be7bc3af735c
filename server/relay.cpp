#include "server/relay.hpp"

#include <span>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/log.hpp"
#include "core/net/resolve.hpp"

namespace norvale::server {
namespace {

using udp = boost::asio::ip::udp;

constexpr std::string_view log_target = "server::relay";

}  // namespace

void RelayTable::open(std::uint64_t session, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    sessions_.try_emplace(session, Session{{}, now, now, 0});
}

bool RelayTable::register_probe(const net::RelayProbe& probe, const udp::endpoint& from, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto session = sessions_.find(probe.session);
    if (session == sessions_.end()) return false;
    auto& side = session->second.sides[probe.side_index];
    if (side && *side != from) by_address_.erase(*side);
    // A socket stands for one side of one session; probing for another one
    // moves it there.
    if (const auto elsewhere = by_address_.find(from); elsewhere != by_address_.end()) {
        const Side old = elsewhere->second;
        if (const auto other = sessions_.find(old.session); other != sessions_.end()) {
            other->second.sides[old.index].reset();
        }
    }
    side = from;
    by_address_[from] = Side{probe.session, probe.side_index};
    session->second.last_active = now;
    return true;
}

std::optional<udp::endpoint> RelayTable::seen(std::uint64_t session, std::uint8_t side_index) const {
    const std::lock_guard lock(mutex_);
    const auto found = sessions_.find(session);
    if (found == sessions_.end()) return std::nullopt;
    return found->second.sides[side_index];
}

std::optional<udp::endpoint> RelayTable::route(const udp::endpoint& from, std::size_t size, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto side = by_address_.find(from);
    if (side == by_address_.end()) return std::nullopt;
    const auto session = sessions_.find(side->second.session);
    if (session == sessions_.end()) return std::nullopt;
    const auto& peer = session->second.sides[1 - side->second.index];
    if (!peer) return std::nullopt;
    session->second.bytes += size;
    if (session->second.bytes > limits_.relay_bytes_per_session) {
        log::warn(log_target, "relay oturumu bayt sınırını aştı; kapatıldı",
                  {{"session", session->first}, {"bytes", session->second.bytes}});
        end(session);
        return std::nullopt;
    }
    session->second.last_active = now;
    return *peer;
}

void RelayTable::expire(Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    for (auto session = sessions_.begin(); session != sessions_.end();) {
        const auto current = session++;
        if (now - current->second.opened > limits_.relay_session_lifetime) {
            log::info(log_target, "relay oturumu süre sınırına ulaştı; kapatıldı", {{"session", current->first}});
            end(current);
        } else if (now - current->second.last_active > limits_.relay_idle) {
            log::debug(log_target, "boşta kalan relay oturumu kapatıldı", {{"session", current->first}});
            end(current);
        }
    }
}

std::size_t RelayTable::sessions() const {
    const std::lock_guard lock(mutex_);
    return sessions_.size();
}

void RelayTable::end(std::unordered_map<std::uint64_t, Session>::iterator session) {
    for (const auto& side : session->second.sides) {
        if (side) by_address_.erase(*side);
    }
    sessions_.erase(session);
}

namespace {

// Answers a probe, and forwards anything else whose sender belongs to a
// session.
void relay_datagram(udp::socket& socket, RelayTable& table, std::span<const std::uint8_t> datagram,
                    const udp::endpoint& from) {
    namespace asio = boost::asio;
    const auto now = Clock::now();
    boost::system::error_code ignored;
    if (const auto probe = net::parse_relay_probe(datagram)) {
        table.register_probe(*probe, from, now);
        const auto reply = net::relay_reply(from);
        socket.send_to(asio::buffer(reply), from, 0, ignored);
    } else if (const auto to = table.route(from, datagram.size(), now)) {
        socket.send_to(asio::buffer(datagram.data(), datagram.size()), *to, 0, ignored);
    }
}

}  // namespace

rt::awaitable<void> run_relay(udp::socket& socket, RelayTable& table) {
    namespace asio = boost::asio;
    // Room for the largest UDP payload, so a datagram is never cut.
    std::vector<std::uint8_t> buffer(65536);
    socket.non_blocking(true);
    for (;;) {
        udp::endpoint from;
        auto waiting = socket.async_wait(udp::socket::wait_read, asio::as_tuple(asio::use_awaitable));
        const auto [waited] = co_await std::move(waiting);
        if (waited == asio::error::operation_aborted) co_return;
        // Everything that has arrived is taken in one wake: a trip through
        // the reactor per datagram would cost more than relaying it.
        for (;;) {
            boost::system::error_code received_error;
            const std::size_t size = socket.receive_from(asio::buffer(buffer), from, 0, received_error);
            if (received_error == asio::error::would_block) break;
            if (received_error) continue;  // an ICMP error of an earlier send, as a rule
            relay_datagram(socket, table, std::span<const std::uint8_t>(buffer.data(), size), from);
        }
    }
}

}  // namespace norvale::server
