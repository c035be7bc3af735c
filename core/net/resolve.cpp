#include "core/net/resolve.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <charconv>
#include <memory>

#include "base/text.hpp"
#include "core/dil/dil.hpp"

namespace norvale::net {
namespace {

namespace ip = boost::asio::ip;

// Decimal digits only, at most 65535.
std::optional<std::uint16_t> parse_port(std::string_view digits) {
    if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    std::uint16_t port = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return port;
}

// The port of a "name:port" text, which may also be written with a leading
// "+".
std::optional<std::uint16_t> parse_lookup_port(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    return parse_port(text);
}

struct AddrinfoFree {
    void operator()(addrinfo* list) const noexcept { ::freeaddrinfo(list); }
};

}  // namespace

std::optional<ip::udp::endpoint> parse_socket_address(std::string_view text) {
    boost::system::error_code ec;
    if (text.starts_with('[')) {
        const auto close = text.find("]:");
        if (close == std::string_view::npos) return std::nullopt;
        const std::string_view host = text.substr(1, close - 1);
        // A zone would name an interface, which means a lookup.
        if (host.find('%') != std::string_view::npos) return std::nullopt;
        const auto address = ip::make_address_v6(std::string(host), ec);
        const auto port = parse_port(text.substr(close + 2));
        if (ec || !port) return std::nullopt;
        return ip::udp::endpoint(address, *port);
    }
    const auto colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    const auto address = ip::make_address_v4(std::string(text.substr(0, colon)), ec);
    const auto port = parse_port(text.substr(colon + 1));
    if (ec || !port) return std::nullopt;
    return ip::udp::endpoint(address, *port);
}

std::string address_text(const ip::udp::endpoint& address) {
    const std::string host = address.address().to_string();
    const std::string port = std::to_string(address.port());
    return address.address().is_v6() ? "[" + host + "]:" + port : host + ":" + port;
}

Result<ip::udp::endpoint> resolve_addr(std::string_view text, std::uint16_t default_port) {
    const std::string_view trimmed = text::trim_space(text);
    if (auto literal = parse_socket_address(trimmed)) return *literal;

    std::string_view host = trimmed;
    std::uint16_t port = default_port;
    if (const auto colon = trimmed.rfind(':'); colon != std::string_view::npos) {
        if (const auto given = parse_lookup_port(trimmed.substr(colon + 1))) {
            host = trimmed.substr(0, colon);
            port = *given;
        }
    }

    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    const int rc = ::getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found);
    const std::unique_ptr<addrinfo, AddrinfoFree> results(found);
    if (rc != 0) {
        const Error cause = rc == EAI_SYSTEM ? Error::from_errno("") : Error(::gai_strerror(rc));
        return fail(cause.wrap(dil::bicimle(dil::cevir("adres çözümlenemedi: {}"), {trimmed})));
    }
    for (const addrinfo* entry = results.get(); entry != nullptr; entry = entry->ai_next) {
        if (entry->ai_family != AF_INET) continue;
        const auto* ipv4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
        return ip::udp::endpoint(ip::address_v4(ntohl(ipv4->sin_addr.s_addr)), port);
    }
    return fail(dil::bicimle(dil::cevir("IPv4 adresi bulunamadı: {}"), {trimmed}));
}

}  // namespace norvale::net
