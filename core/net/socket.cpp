#include "core/net/socket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "core/dil/dil.hpp"

namespace norvale::net {

Result<std::uint16_t> UdpSocket::local_port() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (::getsockname(fd_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        return fail(Error::from_errno(""));
    }
    return ntohs(address.sin_port);
}

Result<UdpSocket> bind_udp(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return fail(Error::from_errno(""));
    UdpSocket socket(fd);

    // A smaller buffer than asked for is no reason to give up the socket.
    const int size = udp_buffer_size;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    (void)::setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(port);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        Error cause = Error::from_errno("");
        const std::string port_text = std::to_string(port);
        return fail(cause.wrap(dil::bicimle(dil::cevir("UDP {} portu açılamadı"), {port_text})));
    }
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) {
        return fail(Error::from_errno(""));
    }
    return socket;
}

bool is_candidate_address(const boost::asio::ip::address_v4& address) {
    const auto bytes = address.to_bytes();
    const bool loopback = bytes[0] == 127;
    const bool link_local = bytes[0] == 169 && bytes[1] == 254;
    return !loopback && !link_local && !address.is_unspecified();
}

std::vector<boost::asio::ip::address_v4> interface_addresses() {
    std::vector<boost::asio::ip::address_v4> out;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return out;
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const boost::asio::ip::address_v4 address(ntohl(ipv4->sin_addr.s_addr));
        if (is_candidate_address(address)) out.push_back(address);
    }
    ::freeifaddrs(list);
    return out;
}

std::vector<boost::asio::ip::udp::endpoint> local_addresses(std::uint16_t port) {
    std::vector<boost::asio::ip::udp::endpoint> out;
    for (const auto& address : interface_addresses()) out.emplace_back(address, port);
    return out;
}

}  // namespace norvale::net
