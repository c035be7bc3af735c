// The fingerprint text that pins a server's certificate to the SHA-256
// digest of its DER bytes.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace norvale::net {

using Pin = std::optional<std::vector<std::uint8_t>>;

// Reads a fingerprint text: trimmed, blank means no pin; every ":" is
// dropped and the rest must be an even number of characters, each a
// hexadecimal digit (either case). Errors: "Odd number of digits", or
// "Invalid character 'c' at position n" with n counted in characters (not
// bytes) of the text without colons. Any length decodes; only a 32-byte pin
// can ever match.
Result<Pin> parse_fingerprint(std::optional<std::string_view> text);

}  // namespace norvale::net
