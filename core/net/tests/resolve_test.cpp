#include "core/net/resolve.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>

namespace norvale::net {
namespace {

// What resolve_addr gives for one text: the address as text, or the error's
// own text and whether it carries the resolver's error beneath it.
struct Outcome {
    std::string address;
    std::string error;
    bool has_cause = false;
    bool operator==(const Outcome&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Outcome& o) {
        return out << '{' << o.address << " | " << o.error << " | cause: " << o.has_cause << '}';
    }
};

Outcome found(std::string address) { return {std::move(address), "", false}; }
Outcome lookup_failed(std::string_view trimmed) { return {"", "adres çözümlenemedi: " + std::string(trimmed), true}; }

Outcome resolve(std::string_view text, std::uint16_t default_port) {
    const auto resolved = resolve_addr(text, default_port);
    if (resolved) return {address_text(*resolved), "", false};
    return {"", resolved.error().text(), resolved.error().cause() != nullptr};
}

TEST(ResolveAddr, LiteralsPortsAndLookups) {
    struct Case {
        const char* text;
        Outcome expected;
    };
    for (const Case& c : {
             Case{"127.0.0.1:5000", found("127.0.0.1:5000")},
             Case{" \t192.168.1.20:24318 \n", found("192.168.1.20:24318")},
             Case{"[::1]:443", found("[::1]:443")},
             Case{"10.0.0.5", found("10.0.0.5:24318")},
             Case{"localhost", found("127.0.0.1:24318")},
             Case{"localhost:80", found("127.0.0.1:80")},
             Case{"localhost:+80", found("127.0.0.1:80")},
             Case{"localhost:65535", found("127.0.0.1:65535")},
             // Not a port after the last colon: the whole text is the name.
             Case{"10.0.0.5:65536", lookup_failed("10.0.0.5:65536")},
             Case{"localhost:++80", lookup_failed("localhost:++80")},
             // The "1" after the last colon reads as a port, leaving "fe80:".
             Case{"fe80::1", lookup_failed("fe80::1")},
             Case{"", lookup_failed("")},
             // A numeric IPv6 address answers with no IPv4 address.
             Case{" 2001:db8::a ", {"", "IPv4 adresi bulunamadı: 2001:db8::a", false}},
         }) {
        EXPECT_EQ(resolve(c.text, 24318), c.expected) << '"' << c.text << '"';
    }
}

TEST(ParseSocketAddress, TakesOnlyAddressAndPort) {
    for (const char* text : {"10.0.0.5", "10.0.0.5:", "10.0.0.5:+80", "10.0.0.5:70000", "010.0.0.5:80", "10.0.5:80",
                             "::1:80", "[::1]", "[::1%1]:80", "[10.0.0.5]:80", "host:80"}) {
        EXPECT_FALSE(parse_socket_address(text).has_value()) << text;
    }
    const auto parsed = parse_socket_address("203.0.113.7:50412");
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(address_text(*parsed), "203.0.113.7:50412");
}

}  // namespace
}  // namespace norvale::net
