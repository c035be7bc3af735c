// What the server keeps of a device: its ID in the one form devices draw
// it, and the digest of its secret.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace norvale::server {

// A device ID as a number: every device draws one from 100000000 to
// 999999999, so it fits 32 bits.
using DeviceNumber = std::uint32_t;

inline constexpr std::string_view bad_id_text =
    "geçersiz cihaz kimliği: 100000000 ile 999999999 arasında, sıfırla başlamayan dokuz rakam olmalı";

// The number of an ID in its one accepted form: nine decimal digits, the
// first not 0. Nothing for any other text ("0812538896", " 812538896",
// "+81253889"), so one device cannot hold several spellings of one ID.
std::optional<DeviceNumber> canonical_device_id(std::string_view text);
std::string device_id_text(DeviceNumber id);

// SHA-256 of a device's secret: what the server keeps of it. A device's
// secret is random and long, so a plain digest cannot be turned back by
// guessing.
using KeyDigest = std::array<std::uint8_t, 32>;
KeyDigest key_digest(std::string_view secret);

}  // namespace norvale::server
