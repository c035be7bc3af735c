#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "core/net/socket.hpp"
#include "server/binding_store.hpp"
#include "server/tests/server_fixture.hpp"
#include "server/tests/temp_dir.hpp"
#include "tests/support/program.hpp"
#include "tests/support/server_child.hpp"

namespace norvale::server {
namespace {

using namespace std::chrono_literals;
using norvale::testing::ChildProgram;

using ServerProgram = testing::TempDirTest;

// The first answer to a registration of device `id` at the server on
// 127.0.0.1:`port`.
proto::ServerMsg register_at(std::uint16_t port, const std::string& fingerprint, const std::string& secret,
                             const std::string& id = "123456789") {
    rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    return testing::checked(runtime.block_on([](std::uint16_t port, std::string fingerprint, std::string secret,
                                                std::string id) -> rt::awaitable<proto::ServerMsg> {
        const testing::udp::endpoint server(boost::asio::ip::make_address_v4("127.0.0.1"), port);
        auto host = co_await testing::connect_client(server, std::move(fingerprint));
        const proto::ClientMsg request = testing::register_as(std::move(id), std::move(secret));
        co_await host.send(request);
        co_return co_await host.receive();
    }(port, fingerprint, secret, id)));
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
    ChildProgram again(NORVALE_SERVER_PROGRAM, {"--port", "0", "--data-dir", dir.string()});
    const auto again_listens = norvale::testing::server_listening(again);
    ASSERT_TRUE(again_listens) << again.out() << again.err();
    EXPECT_EQ(again_listens->fingerprint, fingerprint);
    const auto refused = register_at(again_listens->port, fingerprint, "intruder");
    ASSERT_TRUE(std::holds_alternative<proto::server_msg::ServerError>(refused)) << refused.index();
    again.send_signal(SIGINT);
    EXPECT_EQ(again.wait(10s), 0);
}

TEST_F(ServerProgram, EachSigusr1PrintsItsMemoryAndTheServerServesOn) {
    ChildProgram server(NORVALE_SERVER_PROGRAM, {"--port", "0", "--data-dir", dir.string()});
    const auto listens = norvale::testing::server_listening(server);
    ASSERT_TRUE(listens) << server.out() << server.err();
    server.send_signal(SIGUSR1);
    ASSERT_TRUE(server.wait_for_output("heap_kib=", 10s)) << server.out();
    server.send_signal(SIGUSR1);
    EXPECT_TRUE(std::holds_alternative<proto::server_msg::Registered>(
        register_at(listens->port, listens->fingerprint, "owner")));
    server.send_signal(SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << server.out() << server.err();
    const std::string out = server.out();
    // ThreadSanitizer's allocator keeps no malloc statistics: there the heap reads 0.
#if defined(__SANITIZE_THREAD__)
    const std::string heap = "[0-9]+";
#else
    const std::string heap = "[1-9][0-9]*";
#endif
    const std::regex report("norvale-server bellek: rss_kib=[1-9][0-9]* heap_kib=" + heap + "\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(out.begin(), out.end(), report), std::sregex_iterator()), 2) << out;
}

TEST_F(ServerProgram, ABadCommandLineExitsWithStatus2) {
    const auto result = norvale::testing::run_program(NORVALE_SERVER_PROGRAM, {"--port", "abc"});
    EXPECT_EQ(result.status, 2);
    EXPECT_NE(result.err.find("--port"), std::string::npos) << result.err;
}

TEST_F(ServerProgram, ARegistrationItAnsweredSurvivesAKillRightAfter) {
    const std::vector<std::string> ids = {"100000001", "100000002", "100000003", "100000004", "100000005"};
    std::string fingerprint;
    {
        ChildProgram server(NORVALE_SERVER_PROGRAM, {"--port", "0", "--data-dir", dir.string()});
        const auto listens = norvale::testing::server_listening(server);
        ASSERT_TRUE(listens) << server.out() << server.err();
        fingerprint = listens->fingerprint;
        for (const auto& id : ids) {
            const auto answer = register_at(listens->port, fingerprint, "owner-" + id, id);
            ASSERT_TRUE(std::holds_alternative<proto::server_msg::Registered>(answer)) << id;
        }
        server.send_signal(SIGKILL);
        EXPECT_EQ(server.wait(10s), 128 + SIGKILL);
    }
    ChildProgram again(NORVALE_SERVER_PROGRAM, {"--port", "0", "--data-dir", dir.string()});
    const auto listens = norvale::testing::server_listening(again);
    ASSERT_TRUE(listens) << again.out() << again.err();
    for (const auto& id : ids) {
        const auto answer = register_at(listens->port, fingerprint, "intruder", id);
        ASSERT_TRUE(std::holds_alternative<proto::server_msg::ServerError>(answer)) << id;
        EXPECT_EQ(std::get<proto::server_msg::ServerError>(answer).text, id_taken_text) << id;
        EXPECT_TRUE(std::holds_alternative<proto::server_msg::Registered>(
            register_at(listens->port, fingerprint, "owner-" + id, id)))
            << id;
    }
    again.send_signal(SIGTERM);
    EXPECT_EQ(again.wait(10s), 0);
}

TEST_F(ServerProgram, AFullDataFolderRefusesNewIdsButRegistersKnownOnes) {
    if (norvale::testing::run_program("/usr/bin/unshare", {"-m", "true"}).status != 0) {
        GTEST_SKIP() << "no rights to make a mount namespace for a full data folder";
    }
    // A folder with the server's certificate and one binding, folded into
    // devices.json: the journal is to take new blocks.
    const auto seed = dir / "seed";
    {
        ChildProgram server(NORVALE_SERVER_PROGRAM, {"--port", "0", "--data-dir", seed.string()});
        ASSERT_TRUE(norvale::testing::server_listening(server)) << server.out() << server.err();
        server.send_signal(SIGTERM);
        ASSERT_EQ(server.wait(10s), 0);
    }
    const Binding known{100000001, key_digest("known"), day_of(std::chrono::system_clock::now())};
    ASSERT_TRUE(save_bindings(seed, std::span(&known, 1)));
    // The same folder on a small file system of its own, filled to the last
    // block before the server starts on it.
    const auto full = dir / "full";
    std::filesystem::create_directory(full);
    const std::string script =
        R"(mount -t tmpfs -o size=256k tmpfs "$1" && cp -a "$2/." "$1/" && )"
        R"({ dd if=/dev/zero of="$1/filler" bs=4k 2>/dev/null; true; } && exec "$3" --port 0 --data-dir "$1")";
    ChildProgram server("/usr/bin/unshare", {"-m", "--propagation", "private", "/bin/sh", "-c", script, "sh",
                                             full.string(), seed.string(), NORVALE_SERVER_PROGRAM});
    const auto listens = norvale::testing::server_listening(server);
    ASSERT_TRUE(listens) << server.out() << server.err();
    const auto refusal = [&](const std::string& id, const std::string& secret) {
        const auto answer = register_at(listens->port, listens->fingerprint, secret, id);
        const auto* error = std::get_if<proto::server_msg::ServerError>(&answer);
        return error == nullptr ? std::string() : error->text;
    };
    EXPECT_EQ(refusal("100000001", "known"), "");
    EXPECT_EQ(refusal("100000002", "new"), not_stored_text);
    EXPECT_EQ(refusal("100000003", "new"), not_saving_text);
    EXPECT_EQ(refusal("100000002", "new"), not_saving_text);
    EXPECT_EQ(refusal("100000001", "known"), "");
    server.send_signal(SIGTERM);
    EXPECT_EQ(server.wait(10s), 0) << server.out();
}

}  // namespace
}  // namespace norvale::server
