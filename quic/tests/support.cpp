#include "quic/tests/support.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sodium.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <ctime>
#include <optional>

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "tests/support/checked.hpp"

namespace norvale::quic::test {

Runtime::Runtime(int threads) : guard_(context_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
}

Runtime::~Runtime() {
    guard_.reset();
    // Endpoints closed by the test still have a little work queued.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!context_.stopped() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    context_.stop();
    for (auto& t : threads_) t.join();
}

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration) {
    asio::steady_timer timer(co_await asio::this_coro::executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

asio::awaitable<void> exchange(Connection& client, Connection& server) {
    auto opened = co_await client.open_bi();
    EXPECT_TRUE(opened);
    if (!opened) co_return;
    EXPECT_TRUE(co_await opened->send.write_all(bytes("merhaba")));
    EXPECT_TRUE(co_await opened->send.finish());
    auto accepted = co_await server.accept_bi();
    EXPECT_TRUE(accepted);
    if (!accepted) co_return;
    auto got = co_await accepted->recv.read_to_end(1024);
    EXPECT_EQ(got.value_or(std::vector<std::uint8_t>{}), bytes("merhaba"));
    EXPECT_TRUE(co_await accepted->send.write_all(bytes("selam")));
    EXPECT_TRUE(co_await accepted->send.finish());
    auto answer = co_await opened->recv.read_to_end(1024);
    EXPECT_EQ(answer.value_or(std::vector<std::uint8_t>{}), bytes("selam"));
}

udp::socket loopback_socket(asio::io_context& context, std::string_view address) {
    udp::socket socket(context, udp::v4());
    socket.set_option(asio::socket_base::receive_buffer_size(0x800000));
    socket.set_option(asio::socket_base::send_buffer_size(0x800000));
    socket.bind(loopback(0, address));
    return socket;
}

udp::endpoint loopback(unsigned short port, std::string_view address) {
    return {asio::ip::make_address_v4(address), port};
}

Pair::Pair(Runtime& runtime, TransportSettings transport, std::string protocol, AdmissionLimits admission)
    : certificate(make_certificate().value()), alpn(std::move(protocol)) {
    const auto config = norvale::testing::checked(
        ServerConfig::create(certificate.certificate_der, certificate.private_key_der, alpn, transport, admission));
    server.emplace(norvale::testing::checked(Endpoint::create(loopback_socket(runtime.context()), config)));
    client.emplace(norvale::testing::checked(Endpoint::create(loopback_socket(runtime.context()))));
}

ClientConfig Pair::client_config(TransportSettings transport) const {
    ClientConfig config;
    config.alpn = alpn;
    config.transport = transport;
    return config;
}

std::pair<Connection, Connection> Pair::connect(asio::io_context& context, const ClientConfig& config) {
    auto accepted = asio::co_spawn(context, server->accept(), asio::use_future);
    auto connected =
        asio::co_spawn(context, client->connect(config, server->local_address(), "norvale-test"), asio::use_future);
    auto c = connected.get();
    auto s = accepted.get();
    if (!c || !s) {
        ADD_FAILURE() << (c ? s.error().full_text() : c.error().full_text());
        std::abort();
    }
    return {std::move(*c), std::move(*s)};
}

Forwarder::Forwarder(udp::endpoint server, unsigned loss_percent, unsigned reorder_percent)
    : Forwarder(server, "127.0.0.1", loss_percent, reorder_percent, nullptr) {}

Forwarder::Forwarder(udp::endpoint server, std::string_view address, Filter filter)
    : Forwarder(server, address, 0, 0, std::move(filter)) {}

Forwarder::Forwarder(udp::endpoint server, std::string_view address, unsigned loss_percent, unsigned reorder_percent,
                     Filter filter)
    : server_(server), loss_(loss_percent), reorder_(reorder_percent), filter_(std::move(filter)) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int size = 0x800000;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    auto any = loopback(0, address);
    ::bind(fd_, any.data(), static_cast<socklen_t>(any.size()));
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length);
    address_ = loopback(ntohs(bound.sin_port), address);
    thread_ = std::thread([this] { run(); });
}

Forwarder::~Forwarder() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
}

void Forwarder::run() {
    std::optional<udp::endpoint> client;
    struct Held {
        std::vector<std::uint8_t> data;
        udp::endpoint to;
    };
    std::optional<Held> held;
    std::vector<std::uint8_t> buffer(65536);
    auto send_to = [this](const std::vector<std::uint8_t>& data, const udp::endpoint& to) {
        ::sendto(fd_, data.data(), data.size(), 0, to.data(), static_cast<socklen_t>(to.size()));
    };
    while (!stop_) {
        pollfd p{fd_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            if (held) {
                send_to(held->data, held->to);
                held.reset();
            }
            continue;
        }
        udp::endpoint from;
        socklen_t length = static_cast<socklen_t>(from.capacity());
        ssize_t n = ::recvfrom(fd_, buffer.data(), buffer.size(), 0, from.data(), &length);
        if (n < 0) continue;
        from.resize(length);
        if (from != server_) client = from;
        if (!client) continue;
        udp::endpoint to = from == server_ ? *client : server_;
        std::vector<std::uint8_t> data(buffer.begin(), buffer.begin() + n);
        if (filter_ && !filter_(data, to == server_)) continue;
        if (randombytes_uniform(100) < loss_) {
            ++dropped_;
            continue;
        }
        if (!held && randombytes_uniform(100) < reorder_) {
            held = Held{std::move(data), to};
            continue;
        }
        send_to(data, to);
        if (held) {
            send_to(held->data, held->to);
            held.reset();
        }
    }
}

}  // namespace norvale::quic::test
