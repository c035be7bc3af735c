// Socket addresses from the text a user or the settings give, and back to
// text: literal addresses are taken as they are, host names go to the
// system resolver.
#pragma once

#include <boost/asio/ip/udp.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace norvale::net {

// A literal socket address: an IPv4 address and a port ("203.0.113.7:50412")
// or a bracketed IPv6 address and a port ("[2001:db8::1]:443"); the port is
// decimal digits up to 65535. Nothing else parses, and nothing is looked up.
std::optional<boost::asio::ip::udp::endpoint> parse_socket_address(std::string_view text);

// The address as parse_socket_address reads it: "a.b.c.d:port", or
// "[v6]:port".
std::string address_text(const boost::asio::ip::udp::endpoint& address);

// One IPv4 socket address for `text`, a host name or address with or without
// a port, once trimmed:
// - a literal socket address is the result as it is;
// - when the part after the last ":" is a port (decimal digits, an optional
//   leading "+", at most 65535), the part before it is looked up with that
//   port; otherwise the whole text is looked up with `default_port`;
// - the first IPv4 address the system resolver gives is the result.
// Errors: "adres çözümlenemedi: {}" (translated, with the trimmed text)
// carrying the resolver's error; "IPv4 adresi bulunamadı: {}" when the
// answer holds no IPv4 address.
// Blocking: a name lookup waits on the system resolver, so coroutines call
// this through rt::run_blocking.
Result<boost::asio::ip::udp::endpoint> resolve_addr(std::string_view text, std::uint16_t default_port);

}  // namespace norvale::net
