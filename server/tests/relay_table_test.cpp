#include "server/relay.hpp"

#include <gtest/gtest.h>

namespace norvale::server {
namespace {

using namespace std::chrono_literals;
using udp = boost::asio::ip::udp;

const udp::endpoint host{boost::asio::ip::make_address("203.0.113.7"), 50412};
const udp::endpoint viewer{boost::asio::ip::make_address("198.51.100.1"), 4000};
const udp::endpoint stranger{boost::asio::ip::make_address("192.0.2.9"), 9};

struct Fixture {
    Limits limits{.relay_bytes_per_session = 3000, .relay_session_lifetime = 3600s, .relay_idle = 60s};
    RelayTable table{limits};
    Clock::time_point start{};

    explicit Fixture(bool both_sides = true) {
        table.open(7, start);
        table.register_probe({0, 7}, host, start);
        if (both_sides) table.register_probe({1, 7}, viewer, start);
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

TEST(RelayTable, EndsSessionsAtTheirLimits) {
    struct Case {
        const char* name;
        std::size_t bytes;           // sent at start, in 1000-byte datagrams
        Clock::duration swept_at;    // when expire runs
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

}  // namespace
}  // namespace norvale::server
