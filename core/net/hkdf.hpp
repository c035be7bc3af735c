// HKDF-SHA256 (RFC 5869) on libsodium's HMAC-SHA256.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace norvale::net {

// The largest output HKDF-SHA256 can give: 255 blocks of 32 bytes.
inline constexpr std::size_t hkdf_sha256_max_output = 255 * 32;

// Extract-then-expand: `length` bytes of keying material from `ikm` with the
// given salt (empty means 32 zero bytes, which HMAC treats the same) and info.
// `length` above hkdf_sha256_max_output is an internal fault.
std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length);

}  // namespace norvale::net
