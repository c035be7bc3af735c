#include "core/net/punch.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <span>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "base/big_endian.hpp"
#include "core/dil/dil.hpp"
#include "core/net/resolve.hpp"
#include "rt/mpsc.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::net {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

constexpr int relay_attempts = 25;
constexpr auto relay_reply_wait = std::chrono::milliseconds(200);
constexpr int punch_passes = 5;
constexpr auto punch_pass_gap = std::chrono::milliseconds(40);

constexpr std::uint8_t punch_kind = 'H';
constexpr auto punch_datagram = relay_datagram_header(punch_kind);

Result<void> send_datagram(const UdpSocket& socket, std::span<const std::uint8_t> datagram, const udp::endpoint& to) {
    if (::sendto(socket.native_handle(), datagram.data(), datagram.size(), 0, to.data(), to.size()) < 0) {
        return fail(Error::from_errno(""));
    }
    return {};
}

// A UdpSocket's descriptor lent to an Asio socket for the span of one call,
// so that the call can wait for datagrams; it goes back to the UdpSocket on
// every way out, a cancelled call included.
class LentSocket {
public:
    static Result<LentSocket> lend(const asio::any_io_executor& executor, const UdpSocket& socket) {
        udp::socket lent(executor);
        boost::system::error_code ec;
        lent.assign(udp::v4(), socket.native_handle(), ec);
        if (ec) return fail(Error::from_os(ec.value(), ""));
        return LentSocket(std::move(lent));
    }
    LentSocket(LentSocket&&) noexcept = default;
    LentSocket& operator=(LentSocket&&) = delete;
    ~LentSocket() {
        boost::system::error_code ignored;
        if (socket_.is_open()) (void)socket_.release(ignored);
    }

    udp::socket& socket() noexcept { return socket_; }

private:
    explicit LentSocket(udp::socket socket) : socket_(std::move(socket)) {}
    udp::socket socket_;
};

// Connects to `address` within `limit`; the label is the caller's.
quic::Task<Result<ConnectedRoute>> connect_within(quic::Endpoint endpoint, quic::ClientConfig config,
                                                  udp::endpoint address, std::chrono::seconds limit,
                                                  std::string label) {
    auto connecting = endpoint.connect(std::move(config), address, std::string(host_server_name));
    auto connection = co_await rt::timeout(limit, std::move(connecting));
    if (!connection) co_return std::unexpected(connection.error());
    co_return ConnectedRoute{std::move(*connection), std::move(label)};
}

using AttemptOutcomes = rt::mpsc::Receiver<Result<ConnectedRoute>>;

// Runs one attempt of a race and reports how it ended.
quic::Task<void> report_to(quic::Task<Result<ConnectedRoute>> attempt,
                           rt::mpsc::UnboundedSender<Result<ConnectedRoute>> race) {
    auto outcome = co_await std::move(attempt);
    race.send(std::move(outcome));
}

// Starts every attempt of `request` in `attempts`. The outcomes arrive in the
// order the attempts end; the channel closes once every attempt has ended.
AttemptOutcomes start_attempts(rt::TaskGroup& attempts, const PunchRequest& request) {
    auto [report, outcomes] = rt::mpsc::unbounded<Result<ConnectedRoute>>();
    std::vector<udp::endpoint> tried;
    for (const udp::endpoint& candidate : request.candidates) {
        if (std::ranges::find(tried, candidate) != tried.end()) continue;
        tried.push_back(candidate);
        (void)attempts.spawn(report_to(punch_connect_task(request.endpoint, request.config, candidate), report));
    }
    if (request.relay) {
        (void)attempts.spawn(report_to(
            relay_connect_task(request.endpoint, request.config, *request.relay, request.relay_head_start), report));
    }
    return std::move(outcomes);
}

}  // namespace

std::array<std::uint8_t, relay_probe_size> relay_probe(std::uint64_t session, std::uint8_t side_index) {
    std::array<std::uint8_t, relay_probe_size> probe{};
    std::ranges::copy(relay_datagram_header(relay_probe_kind), probe.begin());
    probe[relay_header_size] = static_cast<std::uint8_t>(side_index + 1);
    big_endian::store64(std::span(probe).subspan<relay_header_size + 1, 8>(), session);
    return probe;
}

std::optional<RelayProbe> parse_relay_probe(std::span<const std::uint8_t> datagram) {
    if (datagram.size() != relay_probe_size ||
        !std::ranges::equal(datagram.first(relay_header_size), relay_datagram_header(relay_probe_kind))) {
        return std::nullopt;
    }
    const std::uint8_t side = datagram[relay_header_size];
    if (side != 1 && side != 2) return std::nullopt;
    return RelayProbe{static_cast<std::uint8_t>(side - 1),
                      big_endian::load64(datagram.subspan<relay_header_size + 1, 8>())};
}

std::vector<std::uint8_t> relay_reply(const udp::endpoint& seen) {
    constexpr auto header = relay_datagram_header(relay_reply_kind);
    const std::string reply = std::string(header.begin(), header.end()) + address_text(seen);
    return {reply.begin(), reply.end()};
}

std::optional<udp::endpoint> parse_relay_reply(std::span<const std::uint8_t> datagram) {
    if (datagram.size() < relay_header_size + 1 || datagram.size() > max_relay_reply_size ||
        !std::ranges::equal(datagram.first(relay_header_size), relay_datagram_header(relay_reply_kind))) {
        return std::nullopt;
    }
    const auto text = datagram.subspan(relay_header_size);
    return parse_socket_address({reinterpret_cast<const char*>(text.data()), text.size()});
}

quic::Task<Result<udp::endpoint>> relay_register(udp::endpoint relay, UdpSocket& socket, std::uint64_t session,
                                                 std::uint8_t side_index) {
    const auto executor = co_await asio::this_coro::executor;
    auto lent = LentSocket::lend(executor, socket);
    if (!lent) co_return std::unexpected(lent.error());
    const auto probe = relay_probe(session, side_index);
    // One byte more than a reply can have, so a longer datagram is seen as
    // such instead of cut down to something that might parse.
    std::array<std::uint8_t, max_relay_reply_size + 1> buffer{};
    for (int attempt = 0; attempt < relay_attempts; ++attempt) {
        if (auto sent = send_datagram(socket, probe, relay); !sent) co_return std::unexpected(sent.error());
        udp::endpoint from;
        auto receiving =
            lent->socket().async_receive_from(asio::buffer(buffer), from, asio::as_tuple(asio::use_awaitable));
        const auto received = co_await rt::timeout(relay_reply_wait, std::move(receiving));
        if (!received) continue;
        const auto [error, size] = *received;
        if (error || from != relay) continue;
        if (auto address = parse_relay_reply(std::span(buffer).first(size))) co_return *address;
    }
    co_return fail(dil::bicimle(dil::cevir("sunucu relay portuna ulaşılamıyor ({})"), {address_text(relay)}));
}

quic::Task<void> send_punch_datagrams(UdpSocket& socket, std::vector<udp::endpoint> candidates) {
    for (int pass = 0; pass < punch_passes; ++pass) {
        // A candidate that cannot be reached now may be the one that works
        // once the peer's NAT opens, so a failed send stops nothing.
        for (const udp::endpoint& candidate : candidates) (void)send_datagram(socket, punch_datagram, candidate);
        co_await rt::sleep(punch_pass_gap);
    }
}

quic::Task<Result<ConnectedRoute>> punch_connect_task(quic::Endpoint endpoint, quic::ClientConfig config,
                                                      udp::endpoint candidate) {
    std::string label = dil::bicimle(dil::cevir("doğrudan P2P ({})"), {address_text(candidate)});
    co_return co_await connect_within(std::move(endpoint), std::move(config), candidate, direct_attempt_limit,
                                      std::move(label));
}

quic::Task<Result<ConnectedRoute>> relay_connect_task(quic::Endpoint endpoint, quic::ClientConfig config,
                                                      udp::endpoint relay, std::chrono::milliseconds head_start) {
    co_await rt::sleep(head_start);
    std::string label(dil::cevir("sunucu relay"));
    co_return co_await connect_within(std::move(endpoint), std::move(config), relay, relay_attempt_limit,
                                      std::move(label));
}

quic::Task<Result<ConnectedRoute>> punch_race(PunchRequest request) {
    const auto executor = co_await asio::this_coro::executor;
    rt::TaskGroup attempts(executor);
    AttemptOutcomes outcomes = start_attempts(attempts, request);
    // With no attempt started the channel is closed already.
    Result<ConnectedRoute> outcome = fail(std::string(dil::cevir("bağlantı adayı yok")));
    while (!outcome) {
        auto next = co_await outcomes.recv();
        if (!next) break;
        outcome = std::move(*next);
    }
    auto cancelling = attempts.close();
    co_await std::move(cancelling);
    co_return outcome;
}

}  // namespace norvale::net
