// Unsigned integers in network byte order (most significant byte first), as
// the wire formats lay out their lengths and counters.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace norvale::big_endian {

namespace detail {
template <class T>
constexpr T load(std::span<const std::uint8_t, sizeof(T)> bytes) noexcept {
    T value = 0;
    for (std::uint8_t byte : bytes) value = static_cast<T>(value << 8 | byte);
    return value;
}
template <class T>
constexpr void store(std::span<std::uint8_t, sizeof(T)> out, T value) noexcept {
    for (std::size_t i = sizeof(T); i-- > 0; value = static_cast<T>(value >> 8)) {
        out[i] = static_cast<std::uint8_t>(value);
    }
}
}  // namespace detail

// The value held by exactly 2, 4 or 8 bytes.
constexpr std::uint16_t load16(std::span<const std::uint8_t, 2> bytes) noexcept {
    return detail::load<std::uint16_t>(bytes);
}
constexpr std::uint32_t load32(std::span<const std::uint8_t, 4> bytes) noexcept {
    return detail::load<std::uint32_t>(bytes);
}
constexpr std::uint64_t load64(std::span<const std::uint8_t, 8> bytes) noexcept {
    return detail::load<std::uint64_t>(bytes);
}

// Writes `value` into exactly 2, 4 or 8 bytes.
constexpr void store16(std::span<std::uint8_t, 2> out, std::uint16_t value) noexcept {
    detail::store<std::uint16_t>(out, value);
}
constexpr void store32(std::span<std::uint8_t, 4> out, std::uint32_t value) noexcept {
    detail::store<std::uint32_t>(out, value);
}
constexpr void store64(std::span<std::uint8_t, 8> out, std::uint64_t value) noexcept {
    detail::store<std::uint64_t>(out, value);
}

}  // namespace norvale::big_endian
