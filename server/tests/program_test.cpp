#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "core/net/socket.hpp"
#include "server/tests/server_fixture.hpp"
#include "tests/support/program.hpp"
#include "server/tests/temp_dir.hpp"

namespace norvale::server {
namespace {

using namespace std::chrono_literals;
using norvale::testing::ChildProgram;

using ServerProgram = testing::TempDirTest;

// The first answer to a registration of one device ID at the server on
// 127.0.0.1:`port`.
proto::ServerMsg register_at(std::uint16_t port, const std::string& fingerprint, const std::string& secret) {
    rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    return testing::checked(runtime.block_on([](std::uint16_t port, std::string fingerprint, std::string secret) -> rt::awaitable<proto::ServerMsg> {
        const testing::udp::endpoint server(boost::asio::ip::make_address_v4("127.0.0.1"), port);
        auto host = co_await testing::connect_client(server, std::move(fingerprint));
        const proto::ClientMsg request = testing::register_as("123456789", std::move(secret));
        co_await host.send(request);
        co_return co_await host.receive();
    }(port, fingerprint, secret)));
}

// A port that was free a moment ago.
std::uint16_t free_port() {
    const auto socket = net::bind_udp(0);
    return *socket->local_port();
}

TEST_F(ServerProgram, PrintsWhereItListensAndItsFingerprintAndEndsCleanlyOnSigterm) {
    const auto relay_port = free_port();
    ChildProgram server(NORVALE_SERVER_PROGRAM,
                        {"--port", "0", "--relay-port", std::to_string(relay_port), "--data-dir", dir.string()});
    ASSERT_TRUE(server.wait_for_output("fingerprint=", 10s)) << server.out() << server.err();
    ASSERT_TRUE(server.wait_for_output("\n", 2s));
    std::smatch found;
    const std::string out = server.out();
    ASSERT_TRUE(std::regex_search(
        out, found, std::regex("port=(\\d+) relay_port=(\\d+) fingerprint=((?:[0-9A-F]{2}:){31}[0-9A-F]{2})\n")))
        << out;
    EXPECT_EQ(found[2], std::to_string(relay_port));
    const auto port = static_cast<std::uint16_t>(std::stoi(found[1]));
    const std::string fingerprint = found[3];
    EXPECT_TRUE(std::holds_alternative<proto::server_msg::Registered>(register_at(port, fingerprint, "owner")));

    for (const char* name : {"host.crt.der", "host.key.der"}) {
        struct stat info {};
        ASSERT_EQ(::stat((dir / name).c_str(), &info), 0) << name;
        EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }

    server.send_signal(SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << server.out() << server.err();

    // The certificate made on the first start is the one of every later
    // start, and the ID still belongs to the key that registered it.
    const auto again_port = free_port();
    ChildProgram again(NORVALE_SERVER_PROGRAM, {"--port", std::to_string(again_port), "--data-dir", dir.string()});
    ASSERT_TRUE(again.wait_for_output(fingerprint, 10s)) << again.out() << again.err();
    const auto refused = register_at(again_port, fingerprint, "intruder");
    ASSERT_TRUE(std::holds_alternative<proto::server_msg::ServerError>(refused)) << refused.index();
    again.send_signal(SIGINT);
    EXPECT_EQ(again.wait(10s), 0);
}

TEST_F(ServerProgram, ABadCommandLineExitsWithStatus2) {
    const auto result = norvale::testing::run_program(NORVALE_SERVER_PROGRAM, {"--port", "abc"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--port"), std::string::npos) << result.err;
}

}  // namespace
}  // namespace norvale::server
