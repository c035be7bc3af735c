#include "core/platform/linux/input/evdev_keys.hpp"

#include <linux/input-event-codes.h>

#include <algorithm>
#include <array>
#include <utility>

namespace norvale::platform {
namespace {

using Pair = std::pair<std::uint16_t, std::uint16_t>;

// Linux numbers the keys of the PC keyboard by their set-1 scan codes from
// Escape (0x01) to F12 (0x58), so those need no table. Later plain codes and
// the E0-prefixed keys of the 101/102-key keyboard were numbered anew; the
// small tables below are those standard correspondences.
constexpr std::uint16_t last_original_scan_code = 0x58;

// Set-1 codes after the original keyboard: F13 to F20.
constexpr std::array<Pair, 8> later_scan_codes = {{
    {0x64, KEY_F13},
    {0x65, KEY_F14},
    {0x66, KEY_F15},
    {0x67, KEY_F16},
    {0x68, KEY_F17},
    {0x69, KEY_F18},
    {0x6A, KEY_F19},
    {0x6B, KEY_F20},
}};

// E0-prefixed set-1 codes.
constexpr std::array<Pair, 18> extended_scan_codes = {{
    {0x1C, KEY_KPENTER},
    {0x1D, KEY_RIGHTCTRL},
    {0x35, KEY_KPSLASH},
    {0x37, KEY_SYSRQ},
    {0x38, KEY_RIGHTALT},
    {0x47, KEY_HOME},
    {0x48, KEY_UP},
    {0x49, KEY_PAGEUP},
    {0x4B, KEY_LEFT},
    {0x4D, KEY_RIGHT},
    {0x4F, KEY_END},
    {0x50, KEY_DOWN},
    {0x51, KEY_PAGEDOWN},
    {0x52, KEY_INSERT},
    {0x53, KEY_DELETE},
    {0x5B, KEY_LEFTMETA},
    {0x5C, KEY_RIGHTMETA},
    {0x5D, KEY_COMPOSE},
}};

// Virtual-key codes of the keys that have no plain scan code.
constexpr std::array<Pair, 6> virtual_keys = {{
    {0x13, KEY_PAUSE},
    {0x2C, KEY_SYSRQ},  // Pause, Print Screen
    {0xB0, KEY_NEXTSONG},
    {0xB1, KEY_PREVIOUSSONG},  // media next, previous
    {0xB2, KEY_STOPCD},
    {0xB3, KEY_PLAYPAUSE},  // media stop, play/pause
}};

template <std::size_t N>
std::optional<std::uint16_t> look_up(const std::array<Pair, N>& pairs, std::uint16_t code) {
    const auto found = std::ranges::find(pairs, code, &Pair::first);
    if (found == pairs.end()) return std::nullopt;
    return found->second;
}

}  // namespace

std::optional<std::uint16_t> evdev_code(const proto::TusGirdisi& entry) {
    switch (entry.tur) {
        case proto::TusTuru::ScanCode:
            if (entry.genisletilmis) return look_up(extended_scan_codes, entry.kod);
            if (entry.kod >= 0x01 && entry.kod <= last_original_scan_code) return entry.kod;
            return look_up(later_scan_codes, entry.kod);
        case proto::TusTuru::VirtualKey: return look_up(virtual_keys, entry.kod);
        case proto::TusTuru::Yok: break;
    }
    return std::nullopt;
}

std::optional<std::uint16_t> evdev_key(std::uint8_t protocol_key) {
    if (protocol_key >= proto::wire_enum_size(proto::KeyCode{})) return std::nullopt;
    return evdev_code(proto::tus_tablosu(static_cast<proto::KeyCode>(protocol_key)));
}

}  // namespace norvale::platform
