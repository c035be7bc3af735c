// A host reached by its ID across two NATs built of network namespaces: a
// "public" namespace holds norvale-server on a bridge, each NAT namespace
// masquerades its private net onto that bridge, and the host and the viewer
// each sit behind one of them. Behind NATs that keep a socket's port for
// every destination the punched path wins; behind one that picks a new port
// per destination only the server's relay can carry the session.
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <functional>
#include <thread>

#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>

#include "tests/e2e/two_homes.hpp"

namespace norvale::e2e {
namespace {

using namespace std::chrono_literals;
namespace ip = boost::asio::ip;

constexpr const char* ip_tool = "/usr/sbin/ip";
constexpr const char* nft_tool = "/usr/sbin/nft";

// The public net (a documentation range) on the public namespace's bridge.
constexpr std::string_view server_address = "203.0.113.1";

// How a NAT namespace masquerades what leaves through its public side.
struct Nat {
    std::string_view masquerade;
    // Whether a socket keeps its port towards every destination.
    bool keeps_ports;
};
constexpr Nat port_keeping{"masquerade", true};
constexpr Nat port_randomising{"masquerade random", false};

// Runs `ip` with `args` (and `input` on its standard input); the failure
// names the command and what it said.
::testing::AssertionResult run_ip(std::vector<std::string> args, std::string input = {}) {
    const std::string command = fmt::format("ip {}", fmt::join(args, " "));
    const auto result = testing::run_program(ip_tool, std::move(args), {}, std::move(input));
    if (result.status == 0) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << command << " ended with " << result.status << ": " << result.err;
}

// Runs `body` on a thread that has joined network namespace `name`; sockets
// it opens stay in that namespace wherever they are used later. False when
// the namespace cannot be joined or `body` throws.
bool in_namespace(const std::string& name, const std::function<void()>& body) {
    bool done = false;
    std::thread inside([&] {
        const int fd = ::open(("/run/netns/" + name).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return;
        const bool joined = ::setns(fd, CLONE_NEWNET) == 0;
        ::close(fd);
        if (!joined) return;
        try {
            body();
            done = true;
        } catch (const std::exception&) {
        }
    });
    inside.join();
    return done;
}

// The network namespaces of one run, named after this process, removed
// with their links in every outcome.
class Namespaces {
public:
    Namespaces() = default;
    ~Namespaces() {
        for (auto name = names_.rbegin(); name != names_.rend(); ++name) {
            testing::run_program(ip_tool, {"netns", "delete", *name});
        }
    }
    Namespaces(const Namespaces&) = delete;
    Namespaces& operator=(const Namespaces&) = delete;

    // Creates the namespace for `role`; the failure says why.
    ::testing::AssertionResult add(std::string_view role) {
        auto added = run_ip({"netns", "add", name(role)});
        if (added) names_.push_back(name(role));
        return added;
    }
    static std::string name(std::string_view role) { return fmt::format("norvale-{}-{}", ::getpid(), role); }
    // The command that starts a program inside the namespace for `role`.
    static std::vector<std::string> launcher(std::string_view role) { return {ip_tool, "netns", "exec", name(role)}; }

private:
    std::vector<std::string> names_;
};

// One side of the picture: a NAT namespace with its public address and a
// private net, and the namespace of the program behind it.
struct Side {
    std::string_view nat;
    std::string_view inside;
    std::string_view public_address;
    std::string_view private_net;  // the first three parts of a /24
    Nat masquerade;
};

// Each line of `commands` as one `ip` run, in order, up to the first failure.
::testing::AssertionResult run_all(const std::vector<std::vector<std::string>>& commands) {
    for (const auto& command : commands) {
        if (auto done = run_ip(command); !done) return done;
    }
    return ::testing::AssertionSuccess();
}

// The NAT's rules: what leaves through the public side is masqueraded, and
// what arrives there unasked is dropped, as a home router does (an early
// packet from the peer thus leaves no connection entry behind that would
// make the NAT move this side's own punch to another port).
std::string nat_rules(Nat nat) {
    return fmt::format(R"(table ip nat {{
  chain postrouting {{
    type nat hook postrouting priority srcnat; policy accept;
    oifname "wan" {}
  }}
}}
table ip filter {{
  chain input {{
    type filter hook input priority filter; policy accept;
    iifname "wan" ct state new drop
  }}
  chain forward {{
    type filter hook forward priority filter; policy accept;
    iifname "wan" ct state new drop
  }}
}}
)",
                       nat.masquerade);
}

::testing::AssertionResult build_side(const Side& side) {
    const std::string pub = Namespaces::name("pub");
    const std::string nat = Namespaces::name(side.nat);
    const std::string inside = Namespaces::name(side.inside);
    const std::string link = fmt::format("to-{}", side.nat);
    auto built = run_all({
        {"link", "add", "wan", "netns", nat, "type", "veth", "peer", "name", link, "netns", pub},
        {"-n", pub, "link", "set", link, "master", "bridge", "up"},
        {"-n", nat, "address", "add", fmt::format("{}/24", side.public_address), "dev", "wan"},
        {"-n", nat, "link", "set", "wan", "up"},
        {"link", "add", "lan", "netns", nat, "type", "veth", "peer", "name", "eth0", "netns", inside},
        {"-n", nat, "address", "add", fmt::format("{}.1/24", side.private_net), "dev", "lan"},
        {"-n", nat, "link", "set", "lan", "up"},
        {"-n", inside, "address", "add", fmt::format("{}.2/24", side.private_net), "dev", "eth0"},
        {"-n", inside, "link", "set", "eth0", "up"},
        {"-n", inside, "link", "set", "lo", "up"},
        {"-n", inside, "route", "add", "default", "via", fmt::format("{}.1", side.private_net)},
    });
    if (!built) return built;
    bool forwarding = false;
    const bool set = in_namespace(nat, [&] {
        std::ofstream setting("/proc/sys/net/ipv4/ip_forward");
        forwarding = static_cast<bool>(setting << "1" << std::flush);
    });
    if (!set || !forwarding) return ::testing::AssertionFailure() << "cannot turn forwarding on in " << nat;
    return run_ip({"netns", "exec", nat, nft_tool, "-f", "-"}, nat_rules(side.masquerade));
}

// The source ports with which one socket in `inside` reaches three sockets
// of the public namespace, as they see them, after its own port; empty when
// a socket could not be opened or a datagram was lost.
std::vector<std::uint16_t> ports_seen_from(std::string_view inside) {
    boost::asio::io_context io;
    std::vector<ip::udp::socket> receivers;
    std::optional<ip::udp::socket> sender;
    const bool opened =
        in_namespace(Namespaces::name("pub"),
                     [&] {
                         for (int i = 0; i < 3; ++i) {
                             receivers.emplace_back(io, ip::udp::endpoint(ip::make_address_v4(server_address), 0));
                         }
                     }) &&
        in_namespace(Namespaces::name(inside), [&] { sender.emplace(io, ip::udp::endpoint(ip::udp::v4(), 0)); });
    if (!opened) return {};
    std::vector<std::uint16_t> ports{sender->local_endpoint().port()};
    for (auto& receiver : receivers) {
        const std::array<char, 1> probe{'x'};
        sender->send_to(boost::asio::buffer(probe), receiver.local_endpoint());
        pollfd ready{receiver.native_handle(), POLLIN, 0};
        if (::poll(&ready, 1, 2000) != 1) return {};
        std::array<char, 16> buffer{};
        ip::udp::endpoint from;
        receiver.receive_from(boost::asio::buffer(buffer), from);
        ports.push_back(from.port());
    }
    return ports;
}

class E2eNat : public TwoHomes {
protected:
    void SetUp() override {
        TwoHomes::SetUp();
        if (HasFatalFailure()) return;
        for (const char* tool : {ip_tool, nft_tool}) {
            if (!std::filesystem::exists(tool)) GTEST_SKIP() << tool << " is missing (scripts/setup installs it)";
        }
        if (auto added = namespaces_.add("pub"); !added) {
            GTEST_SKIP() << "cannot create network namespaces here (needs root or CAP_SYS_ADMIN): " << added.message();
        }
        // A kernel without nf_tables (or a sandbox that hides it) cannot make a NAT.
        if (auto nat = run_ip({"netns", "exec", Namespaces::name("pub"), nft_tool, "add", "table", "inet", "probe"});
            !nat) {
            GTEST_SKIP() << "cannot build a NAT with nftables here: " << nat.message();
        }
    }

    // The public bridge with the server's address, and NAT A with the host
    // behind it and NAT B with the viewer behind it; each NAT's mapping is
    // checked to be the one asked for.
    void build_network(Nat host_nat, Nat viewer_nat) {
        const std::string pub = Namespaces::name("pub");
        for (std::string_view role : {"nat-a", "nat-b", "host", "viewer"}) ASSERT_TRUE(namespaces_.add(role));
        ASSERT_TRUE(run_all({
            {"-n", pub, "link", "add", "bridge", "type", "bridge"},
            {"-n", pub, "address", "add", fmt::format("{}/24", server_address), "dev", "bridge"},
            {"-n", pub, "link", "set", "bridge", "up"},
            {"-n", pub, "link", "set", "lo", "up"},
        }));
        const std::array sides{Side{"nat-a", "host", "203.0.113.2", "10.1.0", host_nat},
                               Side{"nat-b", "viewer", "203.0.113.3", "10.2.0", viewer_nat}};
        for (const Side& side : sides) {
            SCOPED_TRACE(side.nat);
            ASSERT_TRUE(build_side(side));
            const auto ports = ports_seen_from(side.inside);
            ASSERT_EQ(ports.size(), 4u) << "no probe came through " << side.nat;
            if (side.masquerade.keeps_ports) {
                ASSERT_EQ(ports, std::vector<std::uint16_t>(4, ports[0]));
            } else {
                ASSERT_FALSE(ports[1] == ports[2] && ports[2] == ports[3]) << ports[1];
            }
        }
        host_launcher_ = Namespaces::launcher("host");
        viewer_launcher_ = Namespaces::launcher("viewer");
    }

    // Builds the network, registers the host with the server and reaches it
    // by ID from the viewer with a session of a second, which must take
    // `route`.
    void expect_route(Nat host_nat, Nat viewer_nat, std::string_view route) {
        build_network(host_nat, viewer_nat);
        if (HasFatalFailure()) return;
        RunningServer server = start_server(server_address, Namespaces::launcher("pub"));
        ASSERT_FALSE(server.settings.empty());
        write_host_settings(", " + server.settings);
        auto host = start_host();
        ASSERT_TRUE(host->wait_for_output("[durum] ●", 20s)) << host->out() << host->err();
        write_viewer_settings(0, ", " + server.settings);
        const Diagnosis run = connect_to(banner_id(*host), 0, banner_password(*host), "1");
        EXPECT_EQ(run.status, 0);
        EXPECT_NE(run.line("BAĞLANDI: ").find(route), std::string::npos) << run.text();
        EXPECT_NE(run.index("ilk kare alındı"), std::string::npos) << run.text();
        EXPECT_NE(run.index("bağlantı bitti: "), std::string::npos) << run.text();
        stop_host(host);
        stop_server(server);
    }

    // Removed when the test ends, however it ends.
    Namespaces namespaces_;
};

TEST_F(E2eNat, BehindNatsThatKeepPortsThePunchedPathWinsWithoutTheRelay) {
    // To the host's public address on NAT A, not to its private one.
    expect_route(port_keeping, port_keeping, "via doğrudan P2P (203.0.113.2:");
}

TEST_F(E2eNat, BehindAHostNatThatRandomisesPortsTheRelayCarriesTheSession) {
    expect_route(port_randomising, port_keeping, "via sunucu relay;");
}

TEST_F(E2eNat, BehindAViewerNatThatRandomisesPortsTheRelayCarriesTheSession) {
    expect_route(port_keeping, port_randomising, "via sunucu relay;");
}

}  // namespace
}  // namespace norvale::e2e
