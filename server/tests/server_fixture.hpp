// A norvale-server running in this process on 127.0.0.1, and scripted
// clients that speak to it as hosts and viewers do.
#pragma once

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <vector>

#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "server/server.hpp"
#include "server/tests/temp_dir.hpp"
#include "tests/support/checked.hpp"

namespace norvale::server::testing {

using norvale::testing::checked;
using udp = boost::asio::ip::udp;

// A server with a data directory of its own, stopped with the fixture.
class ServerTest : public TempDirTest {
protected:
    void start(SettingsFile file = {}) {
        file.port = 0;
        file.relay_port = 0;
        std::promise<Listening> started;
        auto listening = started.get_future();
        task_.emplace(rt::spawn(runtime_.executor(),
                                serve(Settings{file, dir}, [&started](const Listening& l) { started.set_value(l); })));
        ASSERT_EQ(listening.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        listening_ = listening.get();
    }
    void TearDown() override {
        if (task_) task_->abort();
        runtime_.shutdown();
    }

    // Runs `task` to its end; a step of it that throws (a failed `checked`,
    // an unexpected message) fails the test.
    template <class T>
    rt::FlatResult<T> run(rt::awaitable<T> task) {
        auto result = runtime_.block_on(std::move(task));
        EXPECT_TRUE(result) << result.error().full_text();
        return result;
    }

    udp::endpoint address() const { return {boost::asio::ip::make_address_v4("127.0.0.1"), listening_.port}; }
    udp::endpoint relay() const { return {boost::asio::ip::make_address_v4("127.0.0.1"), listening_.relay_port}; }

    rt::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 1}};
    std::optional<rt::JoinHandle<Result<void>>> task_;
    Listening listening_;
};

// One client connection to the server with its one stream, pinned to the
// server's fingerprint as clients pin it.
struct Client {
    quic::Endpoint endpoint;
    quic::Connection connection;
    quic::BiStream stream;

    rt::awaitable<void> send(proto::ClientMsg message) {
        checked(co_await proto::write_client_msg(stream.send, message));
    }
    rt::awaitable<proto::ServerMsg> receive() {
        auto reading = proto::read_server_msg(stream.recv);
        co_return checked(co_await rt::timeout(std::chrono::seconds(10), std::move(reading)));
    }
    template <class T>
    rt::awaitable<T> receive_as() {
        auto message = co_await receive();
        if (!std::holds_alternative<T>(message))
            throw std::runtime_error("another message: index " + std::to_string(message.index()));
        co_return std::get<T>(std::move(message));
    }
};

// `transport` lets a test play a client with its own windows.
inline rt::awaitable<Client> connect_client(udp::endpoint server, std::string fingerprint,
                                            quic::TransportSettings transport = net::transport_config()) {
    auto endpoint = checked(co_await net::make_endpoint(checked(net::bind_udp(0))));
    auto config = checked(net::client_crypto_config(rendezvous_alpn, fingerprint));
    config.transport = transport;
    auto connecting = endpoint.connect(config, server, "quendal-server");
    auto connection = checked(co_await std::move(connecting));
    auto stream = checked(co_await connection.open_bi());
    co_return Client{std::move(endpoint), std::move(connection), std::move(stream)};
}

inline proto::client_msg::Register register_as(std::string id, std::string secret,
                                               std::optional<std::string> key = std::nullopt) {
    return {std::move(id), std::move(secret), std::move(key), "Ofis", "Windows", 6};
}

inline proto::client_msg::Connect connect_to(std::string id, std::optional<std::string> key = std::nullopt) {
    return {std::move(id), std::move(key), "Ayşe", 6};
}

// A datagram that reached `socket` within `limit`, or nothing.
inline std::optional<std::vector<std::uint8_t>> receive_datagram(const net::UdpSocket& socket, udp::endpoint* from,
                                                                 std::chrono::milliseconds limit) {
    pollfd waiting{socket.native_handle(), POLLIN, 0};
    if (::poll(&waiting, 1, static_cast<int>(limit.count())) != 1) return std::nullopt;
    std::vector<std::uint8_t> datagram(2048);
    udp::endpoint sender;
    socklen_t size = static_cast<socklen_t>(sender.capacity());
    const auto got = ::recvfrom(socket.native_handle(), datagram.data(), datagram.size(), 0, sender.data(), &size);
    if (got < 0) return std::nullopt;
    sender.resize(size);
    if (from != nullptr) *from = sender;
    datagram.resize(static_cast<std::size_t>(got));
    return datagram;
}

inline void send_datagram(const net::UdpSocket& socket, std::span<const std::uint8_t> datagram,
                          const udp::endpoint& to) {
    ASSERT_EQ(::sendto(socket.native_handle(), datagram.data(), datagram.size(), 0, to.data(), to.size()),
              static_cast<ssize_t>(datagram.size()));
}

}  // namespace norvale::server::testing
