#include "core/net/candidates.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace norvale::net {
namespace {

using proto::SocketAddrV4;
using proto::SocketAddrV6;
using proto::SocketAddress;

SocketAddress v4(std::uint8_t a, std::uint8_t b, std::uint8_t c, std::uint8_t d, std::uint16_t port) {
    return SocketAddrV4{{a, b, c, d}, port};
}

SocketAddress v6(std::uint8_t first, std::uint8_t last, std::uint16_t port) {
    SocketAddrV6 address{{}, port};
    address.ip[0] = first;
    address.ip[15] = last;
    return address;
}

struct Case {
    std::string name;
    std::vector<SocketAddress> given;
    std::vector<SocketAddress> kept;
};

TEST(FilterCandidates, KeepsOnlyReachableAddressesOnceInTheirOrder) {
    const std::vector<Case> cases = {
        {"empty", {}, {}},
        {"ordinary addresses stay in order",
         {v4(192, 168, 1, 5, 4000), v4(203, 0, 113, 7, 50412), v6(0x20, 1, 443)},
         {v4(192, 168, 1, 5, 4000), v4(203, 0, 113, 7, 50412), v6(0x20, 1, 443)}},
        {"repeats keep the first", {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 2, 1), v4(10, 0, 0, 1, 1)},
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 2, 1)}},
        {"same address, other port is another candidate", {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 1, 2)},
         {v4(10, 0, 0, 1, 1), v4(10, 0, 0, 1, 2)}},
        {"port 0", {v4(10, 0, 0, 1, 0), v6(0x20, 1, 0)}, {}},
        {"unspecified", {v4(0, 0, 0, 0, 4000), v6(0, 0, 4000)}, {}},
        {"IPv4 broadcast", {v4(255, 255, 255, 255, 4000)}, {}},
        {"multicast", {v4(224, 0, 0, 1, 4000), v4(239, 255, 255, 250, 1900), v6(0xff, 1, 4000)}, {}},
        {"edges of multicast stay", {v4(223, 255, 255, 255, 1), v4(240, 0, 0, 1, 1)},
         {v4(223, 255, 255, 255, 1), v4(240, 0, 0, 1, 1)}},
        {"dropped ones do not use up a place",
         {v4(0, 0, 0, 0, 1), v4(10, 0, 0, 1, 0), v4(10, 0, 0, 1, 1)},
         {v4(10, 0, 0, 1, 1)}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(filter_candidates(c.given), c.kept) << c.name;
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
    const auto kept = filter_candidates(given);
    ASSERT_EQ(kept.size(), max_candidates);
    for (std::uint16_t i = 0; i < max_candidates; ++i) EXPECT_EQ(kept[i], v4(10, 0, 0, 1, i + 1));
}

}  // namespace
}  // namespace norvale::net
