// How a diagnostic connection reaches a host, or fails to before any
// traffic, or gives up: the host's fall-back when its direct port is taken,
// an ID target without a server, and a host that never decides.
#include <regex>

#include <boost/asio/ip/udp.hpp>

#include "rt/runtime.hpp"
#include "tests/e2e/two_homes.hpp"
#include "tests/support/scripted_host.hpp"

namespace norvale::e2e {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

constexpr std::string_view permanent_password = "kalıcı gizli 7";

// Holds ports `first` .. `first` + `count` - 1 on 127.0.0.1 while it lives.
class TakenPorts {
public:
    TakenPorts(std::uint16_t first, unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            sockets_.emplace_back(io_,
                                  ip::udp::endpoint(ip::address_v4::loopback(), static_cast<std::uint16_t>(first + i)));
        }
    }

private:
    boost::asio::io_context io_;
    std::vector<ip::udp::socket> sockets_;
};

using E2eReach = TwoHomes;

TEST_F(E2eReach, ATakenDirectPortFallsBackToTheNextFreeOne) {
    port_ = free_udp_ports(2);
    write_host_settings();
    const TakenPorts taken(port_, 1);
    auto host = start_host({"--set-password", std::string(permanent_password)});
    ASSERT_TRUE(host->wait_for_output(
        "[bilgi] Seçilen port kullanımda; yedek port kullanılıyor. Adres Bu Cihaz ekranında yazıyor.\n", 15s))
        << host->out();

    ++port_;
    const Diagnosis run = connect(0, std::string(permanent_password));
    EXPECT_NE(run.index("BAĞLANDI: e2e-host (Linux) via doğrudan IP (" + direct_target() + ")"), std::string::npos)
        << run.text();
    EXPECT_EQ(run.line("bağlantı bitti: "), "bağlantı bitti: Bağlantı kapatıldı") << run.text();
    stop_host(host);
}

TEST_F(E2eReach, WithNoFreePortTheHostSaysSoAndKeepsRunning) {
    port_ = free_udp_ports(5);
    write_host_settings();
    const TakenPorts taken(port_, 5);
    auto host = start_host();
    ASSERT_TRUE(host->wait_for_output(
        "[bilgi] Aynı ağdan doğrudan bağlantı açılamadı; başka bir uygulama açık olabilir.\n", 15s))
        << host->out();
    EXPECT_EQ(host->out().find("Seçilen port kullanımda"), std::string::npos) << host->out();
    stop_host(host);
}

TEST_F(E2eReach, AnIdTargetWithoutAServerFailsAtOnceWithoutNetworkTraffic) {
    constexpr const char* strace = "/usr/bin/strace";
    if (!std::filesystem::exists(strace)) GTEST_SKIP() << "strace is not installed (scripts/setup installs it)";
    write_viewer_settings(0, R"(, "server": "")");
    const auto trace = root_ / "trace";
    const auto result =
        testing::run_program(strace,
                             {"-f", "-q", "-e", "trace=socket,connect,sendto,sendmsg,sendmmsg", "-o", trace.string(),
                              NORVALE_EXE, "--test-connect", "123 456 789", "--password", "x", "--seconds", "0"},
                             {{"NORVALE_HOME", viewer_home(0)}});
    const std::string calls = slurp(trace);
    if (calls.find("+++ exited with 0 +++") == std::string::npos) {
        GTEST_SKIP() << "tracing is not permitted here: " << result.err;
    }
    EXPECT_EQ(result.status, 0) << result.err;
    const std::regex line(R"(^\[ *(\d+) ms\] bağlantı bitti: ID ile bağlanmak için Ayarlar'dan sunucu adresi girin )"
                          R"(\(ya da doğrudan IP kullanın\)\n$)");
    std::smatch match;
    ASSERT_TRUE(std::regex_match(result.out, match, line)) << result.out;
    EXPECT_LT(std::stoi(match[1]), 1000) << result.out;
    // No internet socket is even opened (local sockets, such as to a
    // session bus, would be no traffic).
    EXPECT_EQ(calls.find("AF_INET"), std::string::npos) << calls;
}

TEST_F(E2eReach, AHostThatNeverDecidesEndsTheRunAtTheDeadline) {
    rt::Runtime runtime(rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
    // Asks its user, who never answers: no connection, so nothing closes it.
    const testing::HostScript silent{"", {testing::host_step::Send{proto::host_msg::AwaitingApproval{}}}};
    auto host = runtime.block_on(testing::ScriptedHost::start(root_ / "scripted", {silent}));
    ASSERT_TRUE(host.has_value()) << host.error().full_text();
    port_ = (*host)->port();

    const auto started = std::chrono::steady_clock::now();
    const Diagnosis run = connect(0, std::nullopt);
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(run.status, 0);
    EXPECT_NE(run.index("Uzak kullanıcının onayı bekleniyor…"), std::string::npos) << run.text();
    ASSERT_FALSE(run.lines.empty());
    EXPECT_EQ(run.lines.back(), "zaman aşımı") << run.text();
    EXPECT_EQ(run.index("bağlantı bitti: "), std::string::npos) << run.text();
    // --seconds 0 + 15 s, counted from the start of the run.
    EXPECT_GE(took, 15s);
    EXPECT_LT(took, 25s);
    host->reset();
}

// A host registered with a real norvale-server is reached by its ID: by a
// punched direct path, and with NORVALE_FORCE_RELAY through the server's
// relay, a whole session each time.
TEST_F(E2eReach, AHostIsReachedByItsIdThroughTheRendezvousServer) {
    RunningServer server = start_server("127.0.0.1");
    ASSERT_FALSE(server.settings.empty());
    write_host_settings(", " + server.settings);
    auto host = start_host();
    ASSERT_TRUE(host->wait_for_output("[durum] ●", 20s)) << host->out();
    const std::string id = banner_id(*host);
    ASSERT_FALSE(id.empty()) << host->out();
    const std::string password = banner_password(*host);
    write_viewer_settings(0, ", " + server.settings);

    struct Road {
        std::vector<testing::EnvChange> env;
        std::string route;
    };
    const std::vector<Road> roads{{{}, "via doğrudan P2P ("}, {{{"NORVALE_FORCE_RELAY", ""}}, "via sunucu relay;"}};
    for (const Road& road : roads) {
        SCOPED_TRACE(road.route);
        const Diagnosis run = connect_to(id, 0, password, "1", road.env);
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.line("BAĞLANDI: ").find(road.route), std::string::npos) << run.text();
        EXPECT_NE(run.index("ilk kare alındı"), std::string::npos) << run.text();
        EXPECT_NE(run.index("bağlantı bitti: "), std::string::npos) << run.text();
    }
    stop_host(host);
    stop_server(server);
}

}  // namespace
}  // namespace norvale::e2e
