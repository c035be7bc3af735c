// Where a preparation punches: the peer's filtered list, then its public
// address on top of the list's limit.
#include "core/rendezvous/addresses.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/net/candidates.hpp"
#include "core/net/resolve.hpp"

namespace norvale::rendezvous {
namespace {

proto::SocketAddress v4(std::uint8_t last, std::uint16_t port) { return proto::SocketAddrV4{{10, 0, 0, last}, port}; }

std::vector<std::string> texts(const std::vector<boost::asio::ip::udp::endpoint>& targets) {
    std::vector<std::string> out;
    for (const auto& target : targets) out.push_back(net::address_text(target));
    return out;
}

TEST(PeerTargets, ListFilteredThenThePublicAddressLast) {
    struct Case {
        std::vector<proto::SocketAddress> listed;
        std::optional<proto::SocketAddress> seen;
        std::vector<std::string> targets;
        boost::asio::ip::udp::endpoint relay;
    };
    std::vector<proto::SocketAddress> seventeen;
    for (std::uint8_t i = 1; i <= 17; ++i) seventeen.push_back(v4(i, 4000));
    std::vector<std::string> first_sixteen;
    for (int i = 1; i <= 16; ++i) first_sixteen.push_back("10.0.0." + std::to_string(i) + ":4000");
    auto sixteen_and_seen = first_sixteen;
    sixteen_and_seen.push_back("10.0.0.99:5000");
    const proto::SocketAddress loopback = proto::SocketAddrV4{{127, 0, 0, 1}, 5000};
    const boost::asio::ip::udp::endpoint remote_relay{boost::asio::ip::make_address("203.0.113.9"), 24317};
    const boost::asio::ip::udp::endpoint loopback_relay{boost::asio::ip::make_address("127.0.0.1"), 24317};
    for (const auto& [listed, seen, targets, relay] : {
             Case{{v4(2, 4000), v4(3, 0), v4(2, 4000)}, std::nullopt, {"10.0.0.2:4000"}, remote_relay},
             Case{{v4(2, 4000)}, v4(9, 5000), {"10.0.0.2:4000", "10.0.0.9:5000"}, remote_relay},
             Case{{v4(2, 4000)}, v4(2, 4000), {"10.0.0.2:4000"}, remote_relay},
             Case{{v4(2, 4000)}, proto::SocketAddrV4{{0, 0, 0, 0}, 5000}, {"10.0.0.2:4000"}, remote_relay},
             Case{seventeen, std::nullopt, first_sixteen, remote_relay},
             Case{seventeen, v4(99, 5000), sixteen_and_seen, remote_relay},
             // Loopback is where a peer is only when the server is on this machine too.
             Case{{loopback}, loopback, {}, remote_relay},
             Case{{v4(2, 4000)}, loopback, {"10.0.0.2:4000", "127.0.0.1:5000"}, loopback_relay},
             // The relay is never a peer's address.
             Case{{net::to_socket_address(remote_relay), v4(2, 4000)}, std::nullopt, {"10.0.0.2:4000"}, remote_relay},
         }) {
        EXPECT_EQ(texts(peer_targets({1, seen, listed}, relay)), targets);
    }
}

}  // namespace
}  // namespace norvale::rendezvous
