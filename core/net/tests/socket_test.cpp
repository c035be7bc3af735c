#include "core/net/socket.hpp"

#include <fcntl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace norvale::net {
namespace {

std::size_t open_descriptors() {
    return static_cast<std::size_t>(
        std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator()));
}

TEST(BindUdp, BindsAnIpv4NonBlockingCloseOnExecSocket) {
    auto socket = bind_udp(0);
    ASSERT_TRUE(socket.has_value()) << socket.error().full_text();
    const int fd = socket->native_handle();
    EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC);
    int domain = 0;
    socklen_t size = sizeof domain;
    ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &size), 0);
    EXPECT_EQ(domain, AF_INET);
    const auto port = socket->local_port();
    ASSERT_TRUE(port.has_value());
    EXPECT_NE(*port, 0);
}

TEST(BindUdp, PortInUseNamesThePortAndLeavesNoSocketOpen) {
    auto first = bind_udp(0);
    ASSERT_TRUE(first.has_value());
    const std::uint16_t port = *first->local_port();

    const std::size_t before = open_descriptors();
    auto second = bind_udp(port);
    EXPECT_EQ(open_descriptors(), before);
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().text(), "UDP " + std::to_string(port) + " portu açılamadı");
    EXPECT_EQ(second.error().os_code(), EADDRINUSE);
    EXPECT_EQ(second.error().full_text(), second.error().text() + ": " + std::strerror(EADDRINUSE));
}

TEST(InterfaceAddresses, LeaveOutLoopbackLinkLocalAndUnspecified) {
    using boost::asio::ip::make_address_v4;
    struct Case {
        const char* address;
        bool candidate;
    };
    for (const Case& c :
         {Case{"127.0.0.1", false}, Case{"127.255.0.9", false}, Case{"169.254.10.20", false}, Case{"0.0.0.0", false},
          Case{"169.253.1.1", true}, Case{"10.0.0.5", true}, Case{"192.168.1.20", true}, Case{"203.0.113.7", true}}) {
        EXPECT_EQ(is_candidate_address(make_address_v4(c.address)), c.candidate) << c.address;
    }

    const auto addresses = interface_addresses();
    const auto candidates = local_addresses(24318);
    ASSERT_EQ(candidates.size(), addresses.size());
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        EXPECT_TRUE(is_candidate_address(addresses[i]));
        EXPECT_EQ(candidates[i].address(), addresses[i]);
        EXPECT_EQ(candidates[i].port(), 24318);
    }
}

}  // namespace
}  // namespace norvale::net
