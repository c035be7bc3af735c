#include "core/net/hkdf.hpp"

#include <sodium.h>

#include <algorithm>
#include <array>

#include "base/sodium.hpp"
#include "base/thread.hpp"

namespace norvale::net {

std::vector<std::uint8_t> hkdf_sha256(std::span<const std::uint8_t> salt, std::span<const std::uint8_t> ikm,
                                      std::span<const std::uint8_t> info, std::size_t length) {
    if (length > hkdf_sha256_max_output) fatal("HKDF-SHA256 çıktısı çok uzun");
    ensure_sodium();

    // No salt means HashLen zero bytes (RFC 5869); passing those keeps a null
    // pointer away from libsodium's key copy.
    static constexpr std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> zero_salt{};
    const std::span<const std::uint8_t> key = salt.empty() ? std::span<const std::uint8_t>(zero_salt) : salt;

    std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> prk{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, key.data(), key.size());
    crypto_auth_hmacsha256_update(&state, ikm.data(), ikm.size());
    crypto_auth_hmacsha256_final(&state, prk.data());

    std::vector<std::uint8_t> out;
    out.reserve(length);
    std::array<std::uint8_t, crypto_auth_hmacsha256_BYTES> block{};
    for (std::uint8_t counter = 1; out.size() < length; ++counter) {
        crypto_auth_hmacsha256_init(&state, prk.data(), prk.size());
        if (counter > 1) crypto_auth_hmacsha256_update(&state, block.data(), block.size());
        crypto_auth_hmacsha256_update(&state, info.data(), info.size());
        crypto_auth_hmacsha256_update(&state, &counter, 1);
        crypto_auth_hmacsha256_final(&state, block.data());
        const std::size_t take = std::min(block.size(), length - out.size());
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(take));
    }
    sodium_memzero(prk.data(), prk.size());
    sodium_memzero(block.data(), block.size());
    sodium_memzero(&state, sizeof state);
    return out;
}

}  // namespace norvale::net
