#include "server/relay.hpp"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <memory>
#include <string>
#include <vector>

#include "base/big_endian.hpp"
#include "core/net/socket.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::server {
namespace {

using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;

boost::asio::ip::address ip(const char* text) { return boost::asio::ip::make_address(text); }

const udp::endpoint host{ip("203.0.113.7"), 50412};
const udp::endpoint viewer{ip("198.51.100.1"), 4000};
const udp::endpoint stranger{ip("192.0.2.9"), 9};
// The server's own sockets: QUIC on 24316 and the relay on 24317, on its
// LAN address and on loopback.
const net::ServerSockets server_sockets{{ip("127.0.0.1"), ip("192.0.2.2")}, {24316, 24317}};

struct Fixture {
    Limits limits{.relay_bytes_per_session = 3000,
                  .relay_session_lifetime = 3600s,
                  .relay_idle = 60s,
                  .relay_replies_per_second = 3};
    RelayTable table{limits, server_sockets};
    Clock::time_point start{};

    explicit Fixture(bool both_sides = true) {
        table.open(7, {host.address(), viewer.address()}, start);
        EXPECT_TRUE(table.register_probe({0, 7}, host, start));
        if (both_sides) {
            EXPECT_TRUE(table.register_probe({1, 7}, viewer, start));
        }
    }
};

TEST(RelayTable, ForwardsBetweenTheTwoSidesOfASessionOnly) {
    Fixture one_side(false);
    EXPECT_EQ(one_side.table.route(host, 100, one_side.start), std::nullopt);  // the peer has not probed yet

    Fixture f;
    EXPECT_EQ(f.table.seen(7, 0), host);
    EXPECT_EQ(f.table.seen(7, 1), viewer);
    EXPECT_EQ(f.table.route(host, 100, f.start), viewer);
    EXPECT_EQ(f.table.route(viewer, 100, f.start), host);
    EXPECT_EQ(f.table.route(stranger, 100, f.start), std::nullopt);
    // Sessions the server did not open are not relayed.
    EXPECT_FALSE(f.table.register_probe({0, 8}, stranger, f.start));
    EXPECT_EQ(f.table.route(stranger, 100, f.start), std::nullopt);
    // A side that probes again from a new mapping moves there.
    const udp::endpoint moved{host.address(), 50413};
    EXPECT_TRUE(f.table.register_probe({0, 7}, moved, f.start));
    EXPECT_EQ(f.table.route(viewer, 100, f.start), moved);
    EXPECT_EQ(f.table.route(host, 100, f.start), std::nullopt);
}

TEST(RelayTable, AProbeRegistersOnlyThePartyIntroducedForItsSide) {
    Fixture f(false);
    // Parties on the server's machine, by loopback and by its LAN address.
    f.table.open(9, {ip("127.0.0.1"), ip("127.0.0.2")}, f.start);
    f.table.open(11, {ip("192.0.2.2"), ip("192.0.2.2")}, f.start);
    struct Case {
        const char* name;
        net::RelayProbe probe;
        udp::endpoint from;
        std::optional<ProbeRefusal> refusal;
    };
    const std::vector<Case> cases = {
        {"a session nobody introduced", {0, 8}, host, ProbeRefusal::unknown_session},
        {"the viewer's address for the host's side", {0, 7}, {viewer.address(), 50412}, ProbeRefusal::foreign_address},
        {"the host's address for the viewer's side", {1, 7}, {host.address(), 4000}, ProbeRefusal::foreign_address},
        {"a stranger", {1, 7}, stranger, ProbeRefusal::foreign_address},
        {"the relay's own socket", {0, 9}, {ip("127.0.0.1"), 24317}, ProbeRefusal::server_socket},
        {"the server's QUIC socket", {0, 9}, {ip("127.0.0.1"), 24316}, ProbeRefusal::server_socket},
        {"the relay on another loopback address", {1, 9}, {ip("127.0.0.2"), 24317}, ProbeRefusal::server_socket},
        {"the relay on the LAN address", {1, 11}, {ip("192.0.2.2"), 24317}, ProbeRefusal::server_socket},
        {"the viewer from its introduced address, another port", {1, 7}, {viewer.address(), 61000}, std::nullopt},
        {"a party on the server's machine, its own port", {0, 9}, {ip("127.0.0.1"), 40000}, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto before = f.table.seen(c.probe.session, c.probe.side_index);
        const auto registered = f.table.register_probe(c.probe, c.from, f.start);
        if (c.refusal) {
            ASSERT_FALSE(registered) << c.name;
            EXPECT_EQ(registered.error(), *c.refusal) << c.name;
            EXPECT_EQ(f.table.seen(c.probe.session, c.probe.side_index), before) << c.name;
        } else {
            EXPECT_TRUE(registered) << c.name;
            EXPECT_EQ(f.table.seen(c.probe.session, c.probe.side_index), c.from) << c.name;
        }
    }
    // What the refused senders send goes nowhere.
    EXPECT_EQ(f.table.route(stranger, 100, f.start), std::nullopt);
    EXPECT_EQ(f.table.route({ip("127.0.0.1"), 24317}, 100, f.start), std::nullopt);
}

TEST(RelayTable, AnswersEachSourceAddressSoManyTimesASecond) {
    Fixture f(false);  // the host's probe at start used one reply of three
    // Sockets behind one NAT share its address: the host's address is one source.
    const auto from_host_address = [&](std::uint16_t port, Clock::duration at) {
        return f.table.register_probe({0, 7}, {host.address(), port}, f.start + at).has_value();
    };
    // Probes refused for other reasons use up nothing.
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(f.table.register_probe({0, 8}, host, f.start));
    EXPECT_TRUE(from_host_address(1000, 10ms));
    EXPECT_TRUE(from_host_address(1001, 20ms));
    EXPECT_FALSE(from_host_address(1002, 30ms));
    EXPECT_EQ(f.table.register_probe({0, 7}, host, f.start + 40ms).error(), ProbeRefusal::too_often);
    EXPECT_TRUE(f.table.register_probe({1, 7}, viewer, f.start + 50ms));  // another address counts apart
    EXPECT_TRUE(from_host_address(1003, 1s));
    EXPECT_EQ(f.table.seen(7, 0), udp::endpoint(host.address(), 1003));
}

TEST(RelayTable, EndsSessionsAtTheirLimits) {
    struct Case {
        const char* name;
        std::size_t bytes;         // sent at start, in 1000-byte datagrams
        Clock::duration swept_at;  // when expire runs
        bool alive;
    };
    const std::vector<Case> cases = {
        {"within every limit", 2000, 59s, true},
        {"over the byte limit", 4000, 0s, false},
        {"idle too long", 0, 61s, false},
        {"past its lifetime though busy", 0, 3601s, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        for (std::size_t sent = 0; sent < c.bytes; sent += 1000) (void)f.table.route(host, 1000, f.start);
        if (c.swept_at == 3601s) {
            for (auto t = 30s; t < 3601s; t += 30s) (void)f.table.route(host, 1, f.start + t);  // keeps it busy
        }
        f.table.expire(f.start + c.swept_at);
        EXPECT_EQ(f.table.route(viewer, 1, f.start + c.swept_at).has_value(), c.alive) << c.name;
        EXPECT_EQ(f.table.sessions(), c.alive ? 1u : 0u) << c.name;
    }
}

std::vector<std::uint8_t> datagram(std::vector<std::uint8_t> start, std::size_t size) {
    start.resize(size, 0x5a);
    return start;
}

TEST(Relayable, OnlyWhatCanBeAQuicPacketOfASessionIsForwarded) {
    const auto reply = net::relay_reply({ip("203.0.113.100"), 50412});
    struct Case {
        const char* name;
        std::vector<std::uint8_t> datagram;
        bool relayable;
    };
    const std::vector<Case> cases = {
        {"empty", {}, false},
        {"shorter than any QUIC packet", datagram({0x40}, 20), false},
        {"the smallest short-header packet", datagram({0x40}, 21), true},
        {"a short header with the fixed bit greased", datagram({0x00, 0x12}, 60), true},
        {"a long header of QUIC version 1", datagram({0xc0, 0, 0, 0, 1}, 1200), true},
        {"a long header of version 1, fixed bit greased", datagram({0x80, 0, 0, 0, 1}, 1200), true},
        {"version negotiation", datagram({0x80, 0, 0, 0, 0}, 60), false},
        {"another version", datagram({0xc0, 0x6b, 0x33, 0x43, 0xcf}, 1200), false},
        {"the largest the relay carries", datagram({0x40}, max_relayed_datagram), true},
        {"one byte more", datagram({0x40}, max_relayed_datagram + 1), false},
        {"a fragmented size", datagram({0x40}, 65000), false},
        {"a relay reply", reply, false},
        {"a padded punch datagram", datagram({0x00, 'N', 'V', 'H'}, 40), false},
    };
    for (const auto& c : cases) EXPECT_EQ(relayable(c.datagram), c.relayable) << c.name;
}

// Three relays on their own loopback addresses, each serving its socket
// with its own table, as three norvale-servers would.
class RelayLoop : public ::testing::Test {
protected:
    struct Relay {
        Relay(rt::Runtime& runtime, const udp::endpoint& address, const Limits& limits)
            : socket(runtime.executor(), address), table(limits, {}) {}
        udp::socket socket;
        RelayTable table;
    };

    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            const udp::endpoint address{ip(("127.0.0." + std::to_string(i + 2)).c_str()), 0};
            relays_.push_back(std::make_unique<Relay>(runtime_, address, limits_));
        }
        for (auto& relay : relays_) {
            tasks_.push_back(rt::spawn(runtime_.executor(), run_relay(relay->socket, relay->table)));
        }
    }
    void TearDown() override {
        for (auto& task : tasks_) task.abort();
        runtime_.shutdown();
    }

    // Sends `datagram` from relay `from`'s own socket: a perfect spoof of its address.
    void send_as(std::size_t from, std::span<const std::uint8_t> datagram, std::size_t to) {
        const auto target = relays_[to]->socket.local_endpoint();
        ASSERT_EQ(::sendto(relays_[from]->socket.native_handle(), datagram.data(), datagram.size(), 0, target.data(),
                           target.size()),
                  static_cast<ssize_t>(datagram.size()));
    }

    Limits limits_{.relay_bytes_per_session = 64 * 1024};
    rt::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 1}};
    std::vector<std::unique_ptr<Relay>> relays_;
    std::vector<rt::JoinHandle<void>> tasks_;
};

TEST_F(RelayLoop, SpoofedProbesCannotJoinRelaysIntoALoop) {
    // Someone at 127.0.0.9 had each server introduce it to itself...
    const auto attacker = ip("127.0.0.9");
    for (std::uint64_t i = 0; i < 3; ++i) relays_[i]->table.open(100 + i, {attacker, attacker}, Clock::now());
    // ...and then names the other two relays as the sides of each session:
    // once every relay forwards between the other two, any datagram among
    // them circles for ever.
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::uint8_t side = 0; side < 2; ++side) send_as((i + 1 + side) % 3, net::relay_probe(100 + i, side), i);
    }
    const auto kick = datagram({0x40}, 1200);
    send_as(2, kick, 0);
    std::this_thread::sleep_for(500ms);
    for (std::uint64_t i = 0; i < 3; ++i) {
        const auto& table = relays_[i]->table;
        EXPECT_EQ(table.seen(100 + i, 0), std::nullopt) << "relay " << i;
        EXPECT_EQ(table.seen(100 + i, 1), std::nullopt) << "relay " << i;
        // A loop would have used the session's bytes up and ended it.
        EXPECT_EQ(table.sessions(), 1u) << "relay " << i;
    }
}


// Sessions through one relay on 127.0.0.1, each side a socket of its own
// registered as clients register.
class RelayedSessions : public ::testing::Test {
protected:
    struct Side {
        net::UdpSocket socket;
        udp::endpoint address;
    };
    static constexpr std::uint64_t session_count = 4;

    void SetUp() override {
        const auto loopback = ip("127.0.0.1");
        task_.emplace(rt::spawn(runtime_.executor(), run_relay(relay_, table_)));
        for (std::uint64_t session = 1; session <= session_count; ++session) {
            table_.open(session, {loopback, loopback}, Clock::now());
            for (std::uint8_t side = 0; side < 2; ++side) {
                auto socket = *net::bind_udp(0);
                const udp::endpoint address{loopback, *socket.local_port()};
                send(socket, net::relay_probe(session, side));
                ASSERT_EQ(receive(socket, 1).size(), 1u) << "the relay did not answer a probe";
                sides_.push_back({std::move(socket), address});
            }
        }
    }
    void TearDown() override {
        if (task_) task_->abort();
        runtime_.shutdown();
    }

    void send(const net::UdpSocket& from, std::span<const std::uint8_t> datagram) {
        const udp::endpoint to{ip("127.0.0.1"), relay_.local_endpoint().port()};
        ASSERT_EQ(::sendto(from.native_handle(), datagram.data(), datagram.size(), 0, to.data(), to.size()),
                  static_cast<ssize_t>(datagram.size()));
    }
    // What reaches `socket` until `count` datagrams came or two seconds
    // passed, and whatever else has arrived by then.
    static std::vector<std::vector<std::uint8_t>> receive(const net::UdpSocket& socket, std::size_t count) {
        std::vector<std::vector<std::uint8_t>> datagrams;
        std::vector<std::uint8_t> buffer(2048);
        for (;;) {
            pollfd waiting{socket.native_handle(), POLLIN, 0};
            if (::poll(&waiting, 1, datagrams.size() < count ? 2000 : 0) != 1) break;
            const auto size = ::recv(socket.native_handle(), buffer.data(), buffer.size(), 0);
            if (size > 0) datagrams.emplace_back(buffer.begin(), buffer.begin() + size);
        }
        return datagrams;
    }

    rt::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 1}};
    // Bound as the server binds it, with its buffers.
    udp::socket relay_ = [this] {
        udp::socket socket(runtime_.executor());
        socket.assign(udp::v4(), net::bind_udp(0)->release());
        return socket;
    }();
    RelayTable table_{Limits{}, {}};
    std::optional<rt::JoinHandle<void>> task_;
    // Host and viewer of session 1, then of session 2, and so on.
    std::vector<Side> sides_;
};

// Datagram `index` of the side at `from` in sides_: a QUIC short header,
// then whose it is and its number; most of QUIC's packet size, some shorter
// and some of the largest the relay carries, so that runs of one size are
// cut.
std::vector<std::uint8_t> numbered(std::size_t from, std::uint16_t index) {
    const std::size_t size = index % 7 == 3 ? 600 + index : index % 11 == 5 ? max_relayed_datagram : 1200;
    std::vector<std::uint8_t> packet(size, static_cast<std::uint8_t>(index * 31 + from));
    packet[0] = 0x40;
    packet[1] = static_cast<std::uint8_t>(from);
    big_endian::store16(std::span(packet).subspan<2, 2>(), index);
    return packet;
}

// Each datagram's sender, number and size, as a failure shows them.
std::vector<std::string> numbers_and_sizes(const std::vector<std::vector<std::uint8_t>>& datagrams) {
    std::vector<std::string> described;
    for (const auto& datagram : datagrams) {
        if (datagram.size() < 4) {
            described.push_back("short");
            continue;
        }
        described.push_back(std::to_string(datagram[1]) + "#" +
                            std::to_string(big_endian::load16(std::span(datagram).subspan<2, 2>())) + ":" +
                            std::to_string(datagram.size()));
    }
    return described;
}

TEST_F(RelayedSessions, DatagramsOfManySessionsAtOnceAllArriveInOrderWholeAndNothingElse) {
    auto stranger = *net::bind_udp(0);
    const std::vector<std::vector<std::uint8_t>> refused = {
        datagram({0x40}, 20),                            // shorter than any QUIC packet
        datagram({0x40}, max_relayed_datagram + 1),      // longer than the relay carries
        datagram({0xc0, 0x6b, 0x33, 0x43, 0xcf}, 1200),  // another QUIC version
        std::vector<std::uint8_t>(net::relay_probe(99, 0).begin(), net::relay_probe(99, 0).end()),  // no such session
    };
    // A round stays well within the relay socket's receive buffer, even
    // where the system grants it no more than its default: nothing is lost
    // on the way to the relay.
    constexpr std::uint16_t rounds = 8;
    constexpr std::uint16_t per_round = 8;
    std::vector<std::vector<std::vector<std::uint8_t>>> expected(sides_.size());
    for (std::uint16_t round = 0; round < rounds; ++round) {
        // Every side sends its datagrams of the round interleaved with the
        // others', refused ones and a stranger's among them, before anyone
        // reads: the relay takes them in batches of several sessions.
        std::vector<std::size_t> arrived_before(sides_.size());
        for (std::uint16_t k = 0; k < per_round; ++k) {
            const auto index = static_cast<std::uint16_t>(round * per_round + k);
            for (std::size_t from = 0; from < sides_.size(); ++from) {
                const auto packet = numbered(from, index);
                send(sides_[from].socket, packet);
                expected[from ^ 1].push_back(packet);  // the other side of its session
                if (k % 4 == from % 4) send(sides_[from].socket, refused[(k + from) % refused.size()]);
            }
            send(stranger, numbered(0, index));
        }
        for (std::size_t to = 0; to < sides_.size(); ++to) {
            const auto arrived = receive(sides_[to].socket, per_round);
            const std::vector<std::vector<std::uint8_t>> wanted(expected[to].end() - per_round, expected[to].end());
            EXPECT_EQ(numbers_and_sizes(arrived), numbers_and_sizes(wanted)) << "side " << to << ", round " << round;
            EXPECT_TRUE(arrived == wanted) << "side " << to << ", round " << round << ": bytes changed";
        }
    }
    std::this_thread::sleep_for(100ms);
    for (const auto& side : sides_) EXPECT_TRUE(receive(side.socket, 0).empty());
    EXPECT_TRUE(receive(stranger, 0).empty());
}

}  // namespace
}  // namespace norvale::server
