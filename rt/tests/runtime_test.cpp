#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>

#include <boost/asio/ip/udp.hpp>

#include "rt/mpsc.hpp"
#include "rt/notify.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/threads.hpp"

namespace norvale::rt {
namespace {

using namespace std::chrono_literals;
using norvale::testing::eventually;
using norvale::testing::threads_named;

std::string thread_name() {
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(RuntimeTest, FourWorkersAndTheBlockingPoolAllNamedNorvaleRt) {
    // A tool's own thread (ThreadSanitizer's starts with the process's
    // first new thread) is there before the count begins.
    std::thread([] {}).join();
    const std::size_t threads_before = threads_named();
    const std::size_t named_before = threads_named("norvale-rt");
    Runtime runtime({.blocking_threads = 2});
    // The threads exist once the constructor returns; each names itself as it starts.
    EXPECT_EQ(threads_named() - threads_before, 4u + 2u);
    EXPECT_TRUE(eventually([&] { return threads_named("norvale-rt") - named_before == 4u + 2u; }));
    auto names = runtime.block_on([]() -> awaitable<std::pair<std::string, Result<std::string>>> {
        auto worker = thread_name();
        co_return std::pair{worker, co_await run_blocking([] { return thread_name(); })};
    }());
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->first, "norvale-rt");
    EXPECT_EQ(names->second.value(), "norvale-rt");
}

TEST(RuntimeTest, RunBlockingGivesValueOrError) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 2});
    EXPECT_EQ(runtime.block_on(run_blocking([] { return 6 * 7; })).value(), 42);
    EXPECT_EQ(runtime.block_on(run_blocking([]() -> int { throw std::runtime_error("disk yok"); })).error().text(),
              "disk yok");
    EXPECT_EQ(runtime.block_on(run_blocking([]() -> Result<int> { return fail("izin yok"); })).error().text(),
              "izin yok");
    EXPECT_TRUE(runtime.block_on(run_blocking([] {})).has_value());
}

TEST(RuntimeTest, CancelledRunBlockingLetsTheJobFinish) {
    Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    auto [tx, rx] = mpsc::unbounded<int>();
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto waited = runtime.block_on(timeout(5ms, run_blocking([release, tx = tx] {
                                               while (!*release) std::this_thread::yield();
                                               tx.send(1);
                                           })));
    EXPECT_EQ(waited.error().text(), "zaman aşımı");
    *release = true;
    EXPECT_EQ(rx.recv_for(10s).value(), 1);
}

TEST(RuntimeTest, ShutdownWithParkedTasks) {
    auto [tx, rx] = mpsc::unbounded<int>();
    auto notify = std::make_shared<Notify>();
    {
        Runtime runtime({.worker_threads = 3, .blocking_threads = 1});
        spawn(runtime.executor(), [](mpsc::Receiver<int> rx) -> awaitable<void> { co_await rx.recv(); }(std::move(rx)));
        spawn(runtime.executor(), [](std::shared_ptr<Notify> n) -> awaitable<void> { co_await n->notified(); }(notify));
        spawn(runtime.executor(), sleep(24h));
        runtime.block_on(sleep(10ms));
    }
    // The receiver went with its task: the channel sees it gone.
    EXPECT_FALSE(tx.send(1));
}

using udp = asio::ip::udp;

udp::socket loopback_socket(const Executor& executor) {
    udp::socket socket(executor, udp::v4());
    socket.bind({asio::ip::make_address_v4("127.0.0.1"), 0});
    return socket;
}

// A datagram received by a socket on the network thread.
awaitable<char> receive_on_network_thread() {
    const auto executor = co_await asio::this_coro::executor;
    auto socket = loopback_socket(network_executor(executor));
    auto sender = loopback_socket(executor);
    const std::array<char, 1> byte{'x'};
    co_await sender.async_send_to(asio::buffer(byte), socket.local_endpoint(), asio::use_awaitable);
    std::array<char, 1> got{};
    co_await socket.async_receive(asio::buffer(got), asio::use_awaitable);
    co_return got[0];
}

TEST(RuntimeTest, NetworkThreadRunsItsSocketsAndGoesWithTheRuntime) {
    const std::size_t named_before = threads_named("norvale-rt");
    {
        Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        // Started on first use only.
        EXPECT_TRUE(eventually([&] { return threads_named("norvale-rt") - named_before == 2u + 1u; }));
        EXPECT_EQ(runtime.block_on(receive_on_network_thread()).value(), 'x');
        std::promise<std::string> network_thread;
        asio::post(network_executor(runtime.executor()), [&] { network_thread.set_value(thread_name()); });
        EXPECT_EQ(network_thread.get_future().get(), "norvale-rt");
        EXPECT_EQ(threads_named("norvale-rt") - named_before, 2u + 1u + 1u);
        // Left waiting at shutdown: a task parked on the workers holding a
        // network socket, and one whose frame only a network wait holds.
        auto [tx, rx] = mpsc::unbounded<int>();
        spawn(runtime.executor(), [](mpsc::Receiver<int> rx) -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            auto socket = loopback_socket(network_executor(executor));
            co_await rx.recv();
        }(std::move(rx)));
        spawn(runtime.executor(), []() -> awaitable<void> {
            const auto executor = co_await asio::this_coro::executor;
            auto socket = loopback_socket(network_executor(executor));
            std::array<char, 1> got{};
            co_await socket.async_receive(asio::buffer(got), asio::use_awaitable);
        }());
        runtime.block_on(sleep(10ms));
    }
    EXPECT_TRUE(eventually([&] { return threads_named("norvale-rt") == named_before; }));
}

TEST(RuntimeTest, NetworkExecutorOfAPlainContextIsItself) {
    asio::io_context context;
    EXPECT_TRUE(network_executor(context.get_executor()) == Executor(context.get_executor()));
}

}  // namespace
}  // namespace norvale::rt
