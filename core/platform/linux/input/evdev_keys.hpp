// The protocol's key codes as Linux evdev key codes (X keycode = evdev + 8),
// read through the protocol's own key table.
#pragma once

#include <cstdint>
#include <optional>

#include "proto/keys.hpp"

namespace norvale::platform {

// The evdev code of the key a table entry names (a PC set-1 scan code, with or
// without the E0 prefix, or a virtual-key code); nothing for an entry without
// a key or a code no PC keyboard sends.
std::optional<std::uint16_t> evdev_code(const proto::TusGirdisi& entry);

// The evdev code of a protocol key code; nothing for a code outside the table.
std::optional<std::uint16_t> evdev_key(std::uint8_t protocol_key);

}  // namespace norvale::platform
