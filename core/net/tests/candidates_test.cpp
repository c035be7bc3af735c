#include "core/net/candidates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvale::net {
namespace {

using proto::SocketAddress;
using proto::SocketAddrV4;
using proto::SocketAddrV6;

SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return SocketAddrV4{{a, b, c, d}, port};
}

SocketAddress v6(std::uint8_t first, std::uint8_t last, std::uint16_t port) {
    SocketAddrV6 address{{}, port};
    address.ip[0] = first;
    address.ip[15] = last;
    return address;
}

// The IPv4-mapped IPv6 form ::ffff:a.b.c.d.
SocketAddress mapped(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    SocketAddrV6 address{{}, port};
    address.ip[10] = 0xff;
    address.ip[11] = 0xff;
    address.ip[12] = a;
    address.ip[13] = b;
    address.ip[14] = c;
    address.ip[15] = d;
    return address;
}

boost::asio::ip::address ip(const char* text) { return boost::asio::ip::make_address(text); }

// A list sent by a client at 198.51.100.1 to a server at 203.0.113.9 with
// its QUIC and relay ports.
const CandidateSource remote_sender{ip("198.51.100.1"), {{ip("203.0.113.9")}, {24316, 24317}}};

struct Case {
    std::string name;
    std::vector<SocketAddress> given;
    std::vector<SocketAddress> kept;
    CandidateSource source = remote_sender;
};

TEST(FilterCandidates, KeepsOnlyReachableAddressesOnceInTheirOrder) {
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"ordinary addresses stay in order",
         {v4(192, 168, 1, 5, 4000), v4(203, 0, 113, 7, 50412), v6(0x20, 1, 443)},
         {v4(192, 168, 1, 5, 4000), v4(203, 0, 113, 7, 50412), v6(0x20, 1, 443)}},
        {"repeats keep the first",
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 2, 1), v4(10, 0, 0, 1, 1)},
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 2, 1)}},
        {"same address, other port is another candidate",
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 1, 2)},
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 1, 2)}},
        {"port 0", {v4(10, 0, 0, 1, 0), v6(0x20, 1, 0)}, {}},
        {"unspecified", {v4(0, 0, 0, 0, 4000), v6(0, 0, 4000)}, {}},
        {"IPv4 broadcast", {v4(255, 255, 255, 255, 4000)}, {}},
        {"multicast", {v4(224, 0, 0, 1, 4000), v4(239, 255, 255, 250, 1900), v6(0xff, 1, 4000)}, {}},
        {"edges of multicast stay",
         {v4(223, 255, 255, 255, 1), v4(240, 0, 0, 1, 1)},
         {v4(223, 255, 255, 255, 1), v4(240, 0, 0, 1, 1)}},
        {"dropped ones do not use up a place",
         {v4(0, 0, 0, 0, 1), v4(10, 0, 0, 1, 0), v4(10, 0, 0, 1, 1)},
         {v4(10, 0, 0, 1, 1)}},
        {"IPv4-mapped forms are judged as IPv4",
         {mapped(0, 0, 0, 0, 4000), mapped(255, 255, 255, 255, 4000), mapped(224, 0, 0, 1, 4000),
          mapped(192, 168, 1, 5, 4000)},
         {mapped(192, 168, 1, 5, 4000)}},
        {"loopback from a sender elsewhere",
         {v4(127, 0, 0, 1, 4000), v4(127, 1, 2, 3, 4000), v6(0, 1, 4000), mapped(127, 0, 0, 1, 4000)},
         {}},
        {"loopback from a sender on loopback, everyone on one machine",
         {v4(127, 0, 0, 1, 4000), v6(0, 1, 4000), mapped(127, 0, 0, 1, 4000)},
         {v4(127, 0, 0, 1, 4000), v6(0, 1, 4000), mapped(127, 0, 0, 1, 4000)},
         {ip("127.0.0.1"), {{ip("127.0.0.1")}, {24316, 24317}}}},
        {"a sender in the mapped loopback form counts as loopback",
         {v4(127, 0, 0, 1, 4000)},
         {v4(127, 0, 0, 1, 4000)},
         {ip("::ffff:127.0.0.1"), {}}},
        {"the server's own sockets, also mapped; its address on other ports stays",
         {v4(203, 0, 113, 9, 24316), mapped(203, 0, 113, 9, 24317), v4(203, 0, 113, 9, 4000)},
         {v4(203, 0, 113, 9, 4000)}},
        {"a server on loopback listens on every loopback address",
         {v4(127, 0, 0, 1, 24317), v4(127, 0, 0, 2, 24316), v6(0, 1, 24317), v4(127, 0, 0, 1, 4000)},
         {v4(127, 0, 0, 1, 4000)},
         {ip("127.0.0.1"), {{ip("127.0.0.1")}, {24316, 24317}}}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_candidates(c.given, c.source), c.kept) << c.name;
    }
}

TEST(SocketAddressForm, RoundTripsBothFamilies) {
    const std::vector<boost::asio::ip::udp::endpoint> addresses = {
        {boost::asio::ip::make_address("203.0.113.7"), 50412},
        {boost::asio::ip::make_address("2001:db8::1"), 65535},
    };
    EXPECT_EQ(to_socket_address(addresses[0]), v4(203, 0, 113, 7, 50412));
    for (const auto& address : addresses) EXPECT_EQ(to_endpoint(to_socket_address(address)), address);
}

TEST(FilterCandidates, KeepsTheFirstSixteenDistinct) {
    std::vector<SocketAddress> given;
    for (std::uint16_t port = 1; port <= 40; ++port) {
        given.push_back(v4(10, 0, 0, 1, port));
        given.push_back(v4(10, 0, 0, 1, port));  // a repeat never takes a place
    }
    const auto kept = filter_candidates(given, remote_sender);
    ASSERT_EQ(kept.size(), max_candidates);
    for (std::uint16_t i = 0; i < max_candidates; ++i) EXPECT_EQ(kept[i], v4(10, 0, 0, 1, i + 1));
}

}  // namespace
}  // namespace norvale::net
