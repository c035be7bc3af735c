#include "core/rendezvous/tests/scripted_server.hpp"

#include <algorithm>
#include <array>

#include <boost/asio/use_awaitable.hpp>

#include "core/net/candidates.hpp"
#include "core/net/punch.hpp"
#include "core/net/resolve.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "core/rendezvous/connection.hpp"
#include "proto/frame.hpp"
#include "quic/tests/certificate.hpp"

namespace norvale::rendezvous::testing {
namespace {

namespace asio = boost::asio;
using udp = asio::ip::udp;

// Answers probes with the address they came from and forwards every other
// datagram of a registered socket to its partner.
rt::awaitable<void> serve_relay(udp::socket socket, std::shared_ptr<RelayLog> log) {
    std::array<std::uint8_t, 2048> buffer{};
    for (;;) {
        udp::endpoint from;
        const std::size_t size = co_await socket.async_receive_from(asio::buffer(buffer), from, asio::use_awaitable);
        const std::span<const std::uint8_t> datagram(buffer.data(), size);
        if (const auto probe = net::parse_relay_probe(datagram)) {
            log->add({probe->session, static_cast<std::uint8_t>(probe->side_index + 1), from});
            boost::system::error_code ignored;
            socket.send_to(asio::buffer(net::relay_reply(from)), from, 0, ignored);
        } else if (const auto partner = log->partner(from)) {
            log->count_forwarded();
            boost::system::error_code ignored;
            socket.send_to(asio::buffer(datagram.data(), datagram.size()), *partner, 0, ignored);
        }
    }
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (const std::uint8_t byte : bytes) {
        out += digits[byte >> 4];
        out += digits[byte & 15];
    }
    return out;
}

}  // namespace

quic::Task<Result<proto::ClientMsg>> ServerPeer::read() { return proto::read_client_msg(recv); }
quic::Task<Result<void>> ServerPeer::write(proto::ServerMsg message) { return proto::write_server_msg(send, message); }

void RelayLog::add(SeenProbe probe) {
    std::lock_guard lock(mutex_);
    probes_.push_back(probe);
}
std::vector<SeenProbe> RelayLog::probes() const {
    std::lock_guard lock(mutex_);
    return probes_;
}
std::size_t RelayLog::forwarded() const {
    std::lock_guard lock(mutex_);
    return forwarded_;
}
void RelayLog::count_forwarded() {
    std::lock_guard lock(mutex_);
    ++forwarded_;
}
std::optional<udp::endpoint> RelayLog::partner(const udp::endpoint& from) const {
    std::lock_guard lock(mutex_);
    const auto own = std::ranges::find_if(probes_, [&](const SeenProbe& p) { return p.from == from; });
    if (own == probes_.end()) return std::nullopt;
    const auto other = std::ranges::find_if(
        probes_, [&](const SeenProbe& p) { return p.session == own->session && p.side != own->side; });
    if (other == probes_.end()) return std::nullopt;
    return other->from;
}

quic::Task<Result<std::unique_ptr<ScriptedServer>>> ScriptedServer::start() {
    const auto executor = co_await asio::this_coro::executor;
    auto certificate = quic::test::make_certificate();
    if (!certificate) co_return fail(std::move(certificate.error()));
    auto config =
        net::server_crypto_config(certificate->certificate_der, certificate->private_key_der, rendezvous_alpn);
    if (!config) co_return fail(std::move(config.error()));
    auto socket = net::bind_udp(0);
    if (!socket) co_return fail(std::move(socket.error()));
    auto making = net::make_endpoint(std::move(*socket), *config);
    auto endpoint = co_await std::move(making);
    if (!endpoint) co_return fail(std::move(endpoint.error()));
    udp::socket relay(executor, udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint16_t relay_port = relay.local_endpoint().port();
    auto log = std::make_shared<RelayLog>();
    std::unique_ptr<ScriptedServer> server(
        new ScriptedServer(std::move(*endpoint), hex(certificate->sha256), relay_port, log, executor));
    (void)server->tasks_.spawn(serve_relay(std::move(relay), log));
    co_return server;
}

ScriptedServer::ScriptedServer(quic::Endpoint endpoint, std::string fingerprint, std::uint16_t relay_port,
                               std::shared_ptr<RelayLog> relay_log, rt::Executor executor)
    : endpoint_(std::move(endpoint)),
      fingerprint_(std::move(fingerprint)),
      relay_port_(relay_port),
      relay_log_(std::move(relay_log)),
      tasks_(std::move(executor)) {}

ScriptedServer::~ScriptedServer() { endpoint_.close(0, ""); }

std::string ScriptedServer::address() const { return "127.0.0.1:" + std::to_string(endpoint_.local_address().port()); }
std::string ScriptedServer::fingerprint() const { return fingerprint_; }

quic::Task<Result<ServerPeer>> ScriptedServer::accept() {
    auto accepting = endpoint_.accept();
    auto connection = co_await std::move(accepting);
    if (!connection) co_return fail(std::move(connection.error()));
    auto opening = connection->accept_bi();
    auto stream = co_await std::move(opening);
    if (!stream) co_return fail(std::move(stream.error()));
    co_return ServerPeer{std::move(*connection), std::move(stream->send), std::move(stream->recv)};
}

proto::server_msg::PeerCandidates peer_candidates(const proto::client_msg::Candidates& candidates,
                                                  const RelayLog& relay, std::uint8_t side) {
    proto::server_msg::PeerCandidates peer{candidates.session, std::nullopt, candidates.addresses};
    for (const SeenProbe& probe : relay.probes()) {
        if (probe.session != candidates.session || probe.side != side) continue;
        peer.public_address = net::to_socket_address(probe.from);
    }
    return peer;
}

}  // namespace norvale::rendezvous::testing
