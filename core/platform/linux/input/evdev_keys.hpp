// The protocol's key codes as Linux evdev key codes (X keycode = evdev + 8).
#pragma once

#include <cstdint>
#include <optional>

namespace norvale::platform {

inline constexpr std::uint8_t protocol_key_count = 101;

// The evdev code of the physical key behind a protocol key code; nothing for a
// code outside the table.
std::optional<std::uint16_t> evdev_key(std::uint8_t protocol_key);

}  // namespace norvale::platform
