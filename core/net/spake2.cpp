#include "core/net/spake2.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "base/sodium.hpp"
#include "base/thread.hpp"
#include "core/net/hkdf.hpp"

namespace norvale::net {
namespace {

using Point = std::array<std::uint8_t, crypto_core_ed25519_BYTES>;
using Scalar = std::array<std::uint8_t, crypto_core_ed25519_SCALARBYTES>;

// The symmetric-mode blinding element S, compressed.
constexpr Point symmetric_element = {0x6f, 0x00, 0xda, 0xe8, 0x7c, 0x1b, 0xe1, 0xa7, 0x3b, 0x59, 0x22,
                                     0xef, 0x43, 0x1c, 0xd8, 0xf5, 0x78, 0x79, 0x56, 0x9c, 0x22, 0x2d,
                                     0x22, 0xb1, 0xcd, 0x71, 0xe8, 0x54, 0x6a, 0xb8, 0xe6, 0xf1};

constexpr std::string_view password_scalar_info = "SPAKE2 pw";

std::unexpected<Error> spake_error(std::string_view kind) { return fail("SPAKE2 hatası: " + std::string(kind)); }

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// HKDF-SHA256 of the password (empty salt), read as a big-endian number mod l.
Scalar password_scalar(std::span<const std::uint8_t> password) {
    std::vector<std::uint8_t> okm = hkdf_sha256({}, password, as_bytes(password_scalar_info), 48);
    std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> wide{};
    std::reverse_copy(okm.begin(), okm.end(), wide.begin());
    Scalar scalar{};
    crypto_core_ed25519_scalar_reduce(scalar.data(), wide.data());
    sodium_memzero(okm.data(), okm.size());
    sodium_memzero(wide.data(), wide.size());
    return scalar;
}

// pw·S; fails only when the product is the identity (a zero password scalar).
bool blinding(const Scalar& password_scalar, Point& out) {
    return crypto_scalarmult_ed25519_noclamp(out.data(), password_scalar.data(), symmetric_element.data()) == 0;
}

std::array<std::uint8_t, crypto_hash_sha256_BYTES> sha256(std::span<const std::uint8_t> data) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), data.data(), data.size());
    return digest;
}

}  // namespace

SpakeState::SpakeState(SpakeState&& other) noexcept
    : password_(std::move(other.password_)),
      identity_(std::move(other.identity_)),
      random_scalar_(other.random_scalar_),
      password_scalar_(other.password_scalar_),
      message_(other.message_) {
    other.wipe();
}

SpakeState& SpakeState::operator=(SpakeState&& other) noexcept {
    if (this != &other) {
        wipe();
        password_ = std::move(other.password_);
        identity_ = std::move(other.identity_);
        random_scalar_ = other.random_scalar_;
        password_scalar_ = other.password_scalar_;
        message_ = other.message_;
        other.wipe();
    }
    return *this;
}

SpakeState::~SpakeState() { wipe(); }

void SpakeState::wipe() noexcept {
    sodium_memzero(password_.data(), password_.size());
    password_.clear();
    sodium_memzero(random_scalar_.data(), random_scalar_.size());
    sodium_memzero(password_scalar_.data(), password_scalar_.size());
}

SpakeState spake_start(std::span<const std::uint8_t> password, std::string_view identity) {
    ensure_sodium();
    SpakeState state;
    state.password_.assign(password.begin(), password.end());
    const auto id = as_bytes(identity);
    state.identity_.assign(id.begin(), id.end());
    state.password_scalar_ = password_scalar(password);

    std::array<std::uint8_t, crypto_core_ed25519_NONREDUCEDSCALARBYTES> seed{};
    randombytes_buf(seed.data(), seed.size());
    crypto_core_ed25519_scalar_reduce(state.random_scalar_.data(), seed.data());
    sodium_memzero(seed.data(), seed.size());

    // T = x·B + pw·S. Either product is the identity only for a zero scalar,
    // which a working random source and HKDF never give.
    Point random_part{};
    Point blind{};
    if (crypto_scalarmult_ed25519_base_noclamp(random_part.data(), state.random_scalar_.data()) != 0 ||
        !blinding(state.password_scalar_, blind)) {
        fatal("SPAKE2 skaleri sıfır çıktı");
    }
    state.message_[0] = spake_symmetric_marker;
    crypto_core_ed25519_add(state.message_.data() + 1, random_part.data(), blind.data());
    return state;
}

Result<SpakeKey> spake_finish(SpakeState&& consumed, std::span<const std::uint8_t> peer_message) {
    const SpakeState state = std::move(consumed);
    if (peer_message.size() != spake_message_size) return spake_error("WrongLength");
    if (peer_message[0] != spake_symmetric_marker) return spake_error("BadSide");
    const auto peer_element = peer_message.subspan<1, crypto_core_ed25519_BYTES>();
    if (crypto_core_ed25519_is_valid_point(peer_element.data()) != 1) {
        return spake_error("CorruptMessage");
    }

    // K = x·(T′ − pw·S). A peer element equal to pw·S would make K the
    // identity and the key independent of x; such a message is refused.
    Point blind{};
    if (!blinding(state.password_scalar_, blind)) fatal("SPAKE2 skaleri sıfır çıktı");
    Point unblinded{};
    Point shared{};
    crypto_core_ed25519_sub(unblinded.data(), peer_element.data(), blind.data());
    if (crypto_scalarmult_ed25519_noclamp(shared.data(), state.random_scalar_.data(), unblinded.data()) != 0) {
        return spake_error("CorruptMessage");
    }

    // Key = SHA-256(SHA-256(pw) ‖ SHA-256(id) ‖ lower element ‖ higher element ‖ K):
    // the elements are sorted, so both ends hash the same transcript.
    const auto own_element = std::span<const std::uint8_t>(state.message_).subspan<1>();
    const bool own_first =
        std::lexicographical_compare(own_element.begin(), own_element.end(), peer_element.begin(), peer_element.end());
    const auto first = own_first ? own_element : std::span<const std::uint8_t>(peer_element);
    const auto second = own_first ? std::span<const std::uint8_t>(peer_element) : own_element;

    crypto_hash_sha256_state hash;
    crypto_hash_sha256_init(&hash);
    const auto password_digest = sha256(state.password_);
    const auto identity_digest = sha256(state.identity_);
    crypto_hash_sha256_update(&hash, password_digest.data(), password_digest.size());
    crypto_hash_sha256_update(&hash, identity_digest.data(), identity_digest.size());
    crypto_hash_sha256_update(&hash, first.data(), first.size());
    crypto_hash_sha256_update(&hash, second.data(), second.size());
    crypto_hash_sha256_update(&hash, shared.data(), shared.size());
    SpakeKey key{};
    crypto_hash_sha256_final(&hash, key.data());
    sodium_memzero(shared.data(), shared.size());
    return key;
}

}  // namespace norvale::net
