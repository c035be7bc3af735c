// SPAKE2 in its symmetric mode over Edwards25519: both ends of a session turn
// the same password into the same key without the password ever travelling.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "proto/labels.hpp"

namespace norvale::net {

// 0x53 ("S", the symmetric-mode marker) followed by a compressed point.
inline constexpr std::size_t spake_message_size = 33;
inline constexpr std::uint8_t spake_symmetric_marker = 0x53;

using SpakeMessage = std::array<std::uint8_t, spake_message_size>;
using SpakeKey = std::array<std::uint8_t, 32>;

// One exchange in progress; consumed by spake_finish. Its secrets are wiped
// when it goes away.
class SpakeState {
public:
    SpakeState(const SpakeState&) = delete;
    SpakeState& operator=(const SpakeState&) = delete;
    SpakeState(SpakeState&& other) noexcept;
    SpakeState& operator=(SpakeState&& other) noexcept;
    ~SpakeState();

    // The message to send to the peer.
    const SpakeMessage& outbound_message() const noexcept { return message_; }

private:
    SpakeState() = default;
    void wipe() noexcept;

    friend SpakeState spake_start(std::span<const std::uint8_t>, std::string_view);
    friend Result<SpakeKey> spake_finish(SpakeState&&, std::span<const std::uint8_t>);

    std::vector<std::uint8_t> password_;
    std::vector<std::uint8_t> identity_;
    std::array<std::uint8_t, 32> random_scalar_{};
    std::array<std::uint8_t, 32> password_scalar_{};
    SpakeMessage message_{};
};

// Starts an exchange with a fresh random scalar. `identity` must be the same
// on both ends.
SpakeState spake_start(std::span<const std::uint8_t> password,
                       std::string_view identity = proto::labels::spake2_identity);

// Finishes the exchange with the peer's message: the shared key, or
// "SPAKE2 hatası: WrongLength" (not 33 bytes), "...: BadSide" (first byte not
// 0x53) or "...: CorruptMessage" (not an element of the group).
Result<SpakeKey> spake_finish(SpakeState&& state, std::span<const std::uint8_t> peer_message);

}  // namespace norvale::net
