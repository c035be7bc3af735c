#include "server/relay.hpp"

#include <algorithm>
#include <cstring>
#include <exception>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/big_endian.hpp"
#include "base/log.hpp"
#include "base/udp_batch.hpp"
#include "core/net/resolve.hpp"
#include "quic/endpoint.hpp"
#include "rt/task_group.hpp"

namespace norvale::server {
namespace {

using udp = boost::asio::ip::udp;

constexpr std::string_view log_target = "server::relay";
constexpr std::uint32_t quic_version_1 = 1;

}  // namespace

bool relayable(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < quic::min_packet_size || datagram.size() > max_relayed_datagram) return false;
    if (std::ranges::equal(datagram.first(net::datagram_tag.size()), net::datagram_tag)) return false;
    const bool long_header = (datagram[0] & 0x80) != 0;
    return !long_header || big_endian::load32(datagram.subspan<1, 4>()) == quic_version_1;
}

void RelayTable::open(std::uint64_t session, Parties parties, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    sessions_.try_emplace(session, Session{{parties.host, parties.viewer}, {}, now, now, 0});
}

std::expected<void, ProbeRefusal> RelayTable::register_probe(const net::RelayProbe& probe, const udp::endpoint& from,
                                                             Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    const auto session = sessions_.find(probe.session);
    if (session == sessions_.end()) return std::unexpected(ProbeRefusal::unknown_session);
    if (from.address() != session->second.parties[probe.side_index]) {
        return std::unexpected(ProbeRefusal::foreign_address);
    }
    // A party on this machine could name the server's own sockets, which
    // would then relay to themselves or answer their own replies.
    if (own_.contains(from)) return std::unexpected(ProbeRefusal::server_socket);
    if (!replies_.admit(from.address(), now)) return std::unexpected(ProbeRefusal::too_often);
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
    return {};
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

std::string_view refusal_text(ProbeRefusal refusal) {
    switch (refusal) {
        case ProbeRefusal::unknown_session: return "bilinmeyen oturum";
        case ProbeRefusal::foreign_address: return "tanıştırılmamış adres";
        case ProbeRefusal::server_socket: return "sunucunun kendi soketi";
        case ProbeRefusal::too_often: return "yanıt sınırı aşıldı";
    }
    std::unreachable();
}

// Probes that went unanswered, told in at most one debug line a second:
// whoever sends them cannot fill the log.
class DroppedProbes {
public:
    void count(ProbeRefusal refusal, const udp::endpoint& from, Clock::time_point now) {
        ++dropped_;
        if (now - last_line_ < std::chrono::seconds(1)) return;
        log::debug(log_target, "relay yoklaması yanıtsız kaldı",
                   {{"dropped", dropped_}, {"reason", refusal_text(refusal)}, {"source", net::address_text(from)}});
        dropped_ = 0;
        last_line_ = now;
    }

private:
    std::uint64_t dropped_ = 0;
    Clock::time_point last_line_{};
};

// The most datagrams one receive takes, and the receives of one wake of
// the relay: a flood is taken in steps of a few hundred microseconds'
// work, each sent on before the next is taken, and after each wake the
// relay's thread serves other work before the relay takes more.
constexpr std::size_t relay_batch = max_segments;
constexpr int batches_per_wake = 16;

// One received batch on its way: the probes' replies and the forwarded
// datagrams, queued to go out together.
class RelayBatch {
public:
    RelayBatch(RelayTable& table, int socket) : table_(table), sends_(socket) {}

    // Queues the reply to a probe the table registers, or the datagram
    // itself towards the other side of its sender's session when it can be
    // a QUIC packet; everything else is dropped.
    void take(std::span<const std::uint8_t> datagram, const udp::endpoint& from, Clock::time_point now) {
        if (const auto probe = net::parse_relay_probe(datagram)) {
            if (const auto registered = table_.register_probe(*probe, from, now); !registered) {
                dropped_.count(registered.error(), from, now);
                return;
            }
            // A reply's bytes stay where they are when `replies_` grows.
            replies_.push_back(net::relay_reply(from));
            sends_.add(replies_.back(), from.data(), static_cast<socklen_t>(from.size()));
        } else if (!relayable(datagram)) {
            return;
        } else if (const auto to = table_.route(from, datagram.size(), now)) {
            sends_.add(datagram, to->data(), static_cast<socklen_t>(to->size()));
        }
    }
    // Sends what was queued; false when the socket must become writable
    // first (call again then).
    bool send() {
        if (!sends_.flush()) return false;
        replies_.clear();
        return true;
    }

private:
    RelayTable& table_;
    UdpSendBatch sends_;
    std::vector<std::vector<std::uint8_t>> replies_;
    DroppedProbes dropped_;
};

udp::endpoint endpoint_of(const sockaddr* address, socklen_t length) {
    udp::endpoint endpoint;
    std::memcpy(endpoint.data(), address, std::min<std::size_t>(length, endpoint.capacity()));
    endpoint.resize(std::min<std::size_t>(length, endpoint.capacity()));
    return endpoint;
}

// Waits until `socket` can be read or written; false once it cannot be
// waited on any more (the relay is cancelled, or the socket closed).
rt::awaitable<bool> wait_for(udp::socket& socket, udp::socket::wait_type what) {
    namespace asio = boost::asio;
    const auto [waited] = co_await socket.async_wait(what, asio::as_tuple(asio::use_awaitable));
    if (waited && waited != asio::error::operation_aborted) {
        log::warn(log_target, "relay soketi beklenemedi; relay durdu", {{"error", waited.message()}});
    }
    co_return !waited;
}

rt::awaitable<void> relay_datagrams(udp::socket& socket, RelayTable& table) {
    // One byte more than the relay forwards, so that a longer datagram is
    // seen as such instead of cut down to a size that passes.
    UdpReceiveBatch received(relay_batch, max_relayed_datagram + 1);
    RelayBatch batch(table, socket.native_handle());
    socket.non_blocking(true);
    for (;;) {
        if (!co_await wait_for(socket, udp::socket::wait_read)) co_return;
        for (int round = 0; round < batches_per_wake; ++round) {
            const auto count = received.receive(socket.native_handle());
            // An error is a failure of an earlier send, as a rule; the
            // datagrams behind it are taken at the next wake.
            if (!count || *count == 0) break;
            const auto now = Clock::now();
            for (std::size_t i = 0; i < *count; ++i) {
                batch.take(received.datagram(i), endpoint_of(received.source(i), received.source_length(i)), now);
            }
            while (!batch.send()) {
                if (!co_await wait_for(socket, udp::socket::wait_write)) co_return;
            }
            if (*count < received.capacity()) break;
        }
    }
}

}  // namespace

rt::awaitable<void> run_relay(udp::socket& socket, RelayTable& table) {
    // The loop runs where the socket's waits complete: on the network
    // thread, a wake goes from the reactor to the loop without a hand-over
    // to another worker of the shared io_context.
    rt::TaskGroup relaying(socket.get_executor());
    auto relayed = relaying.spawn(relay_datagrams(socket, table));
    std::exception_ptr cancelled;
    try {
        (void)co_await relayed.join();
    } catch (...) {
        cancelled = std::current_exception();
    }
    // The loop uses `socket` and `table`: it has ended before they can go.
    co_await boost::asio::this_coro::reset_cancellation_state();
    co_await relaying.close();
    if (cancelled) std::rethrow_exception(cancelled);
}

}  // namespace norvale::server
