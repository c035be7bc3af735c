// Test scaffolding: a runtime of several threads, certificates made on the
// spot, loopback sockets and a UDP forwarder that can lose and reorder.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include "quic/endpoint.hpp"
#include "quic/tests/certificate.hpp"

namespace norvale::quic::test {

namespace asio = boost::asio;
using udp = asio::ip::udp;

class Runtime {
public:
    explicit Runtime(int threads = 4);
    ~Runtime();
    asio::io_context& context() { return context_; }

    // Runs `task` on the runtime and waits for it.
    template <class T>
    T run(asio::awaitable<T> task, std::chrono::seconds limit = std::chrono::seconds(60)) {
        auto future = asio::co_spawn(context_, std::move(task), asio::use_future);
        if (future.wait_for(limit) != std::future_status::ready) {
            ADD_FAILURE() << "task did not finish in time";
            std::abort();
        }
        return future.get();
    }

private:
    asio::io_context context_;
    asio::executor_work_guard<asio::io_context::executor_type> guard_;
    std::vector<std::thread> threads_;
};

asio::awaitable<void> sleep_for(std::chrono::milliseconds duration);

std::vector<std::uint8_t> bytes(std::string_view text);

// One message each way on a new stream opened by `client`.
asio::awaitable<void> exchange(Connection& client, Connection& server);

// Polls `done` until it holds or `limit` has passed; whether it held.
template <class Predicate>
bool wait_until(Predicate done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// A socket bound to `address` (any address of 127.0.0.0/8) and a free port.
udp::socket loopback_socket(asio::io_context& context, std::string_view address = "127.0.0.1");
udp::endpoint loopback(unsigned short port, std::string_view address = "127.0.0.1");

// A server endpoint and a client endpoint on loopback.
struct Pair {
    Pair(Runtime& runtime, TransportSettings transport = {}, std::string alpn = "norvale-test/1",
         AdmissionLimits admission = {});
    ClientConfig client_config(TransportSettings transport = {}) const;
    // Connects the client and accepts on the server.
    std::pair<Connection, Connection> connect(asio::io_context& context, const ClientConfig& config);

    TestCertificate certificate;
    std::string alpn;
    std::optional<Endpoint> server;
    std::optional<Endpoint> client;
};

// Forwards datagrams between one client and `server`: the latest sender that
// is not the server is the client. Drops `loss_percent` of the datagrams and
// sends `reorder_percent` of them after the next one.
class Forwarder {
public:
    // Sees every datagram first, on the forwarder's thread, and may change
    // it; false drops it.
    using Filter = std::function<bool(std::vector<std::uint8_t>& datagram, bool to_server)>;

    Forwarder(udp::endpoint server, unsigned loss_percent = 0, unsigned reorder_percent = 0);
    // Listens on `address` and passes every datagram through `filter`.
    Forwarder(udp::endpoint server, std::string_view address, Filter filter);
    ~Forwarder();
    udp::endpoint address() const { return address_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    Forwarder(udp::endpoint server, std::string_view address, unsigned loss_percent, unsigned reorder_percent,
              Filter filter);
    // A datagram on its way, to the server or to the client.
    struct Datagram {
        std::vector<std::uint8_t> data;
        udp::endpoint to;
    };
    void run();
    // Drops, holds back or sends one datagram by the filter and the loss and
    // reordering rates; a held one goes out after the next sent.
    void pass_on(Datagram datagram, std::optional<Datagram>& held);
    void send(const Datagram& datagram);

    int fd_ = -1;
    udp::endpoint address_;
    udp::endpoint server_;
    unsigned loss_;
    unsigned reorder_;
    Filter filter_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> dropped_{0};
    std::thread thread_;
};

}  // namespace norvale::quic::test
