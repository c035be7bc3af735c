#include "server/device.hpp"

#include <sodium.h>

#include <charconv>

#include "base/sodium.hpp"

namespace norvale::server {

std::optional<DeviceNumber> canonical_device_id(std::string_view text) {
    constexpr std::size_t digits = 9;
    if (text.size() != digits || text.front() < '1' || text.front() > '9') return std::nullopt;
    DeviceNumber id = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), id);
    // from_chars would take a sign or stop early; the whole text must be digits.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return id;
}

std::string device_id_text(DeviceNumber id) { return std::to_string(id); }

KeyDigest key_digest(std::string_view secret) {
    ensure_sodium();
    KeyDigest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(secret.data()), secret.size());
    return digest;
}

}  // namespace norvale::server
