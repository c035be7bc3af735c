#include "proto/keys.hpp"

namespace norvale::proto {
namespace {

constexpr TusGirdisi scan(std::uint16_t code) { return {TusTuru::ScanCode, false, code}; }
constexpr TusGirdisi extended(std::uint16_t code) { return {TusTuru::ScanCode, true, code}; }
constexpr TusGirdisi virtual_key(std::uint16_t code) { return {TusTuru::VirtualKey, false, code}; }

constexpr std::array<TusGirdisi, 101> table = {
    // A to Z
    scan(0x1E),
    scan(0x30),
    scan(0x2E),
    scan(0x20),
    scan(0x12),
    scan(0x21),
    scan(0x22),
    scan(0x23),
    scan(0x17),
    scan(0x24),
    scan(0x25),
    scan(0x26),
    scan(0x32),
    scan(0x31),
    scan(0x18),
    scan(0x19),
    scan(0x10),
    scan(0x13),
    scan(0x1F),
    scan(0x14),
    scan(0x16),
    scan(0x2F),
    scan(0x11),
    scan(0x2D),
    scan(0x15),
    scan(0x2C),
    // 0 to 9
    scan(0x0B),
    scan(0x02),
    scan(0x03),
    scan(0x04),
    scan(0x05),
    scan(0x06),
    scan(0x07),
    scan(0x08),
    scan(0x09),
    scan(0x0A),
    // F1 to F12
    scan(0x3B),
    scan(0x3C),
    scan(0x3D),
    scan(0x3E),
    scan(0x3F),
    scan(0x40),
    scan(0x41),
    scan(0x42),
    scan(0x43),
    scan(0x44),
    scan(0x57),
    scan(0x58),
    // F13 to F20
    scan(0x64),
    scan(0x65),
    scan(0x66),
    scan(0x67),
    scan(0x68),
    scan(0x69),
    scan(0x6A),
    scan(0x6B),
    // Escape, Tab, Backspace, Enter, Space
    scan(0x01),
    scan(0x0F),
    scan(0x0E),
    scan(0x1C),
    scan(0x39),
    // Insert, Delete, Home, End, Page Up, Page Down
    extended(0x52),
    extended(0x53),
    extended(0x47),
    extended(0x4F),
    extended(0x49),
    extended(0x51),
    // arrows left, right, up, down
    extended(0x4B),
    extended(0x4D),
    extended(0x48),
    extended(0x50),
    // - = [ ] \ ; ' ` , . /
    scan(0x0C),
    scan(0x0D),
    scan(0x1A),
    scan(0x1B),
    scan(0x2B),
    scan(0x27),
    scan(0x28),
    scan(0x29),
    scan(0x33),
    scan(0x34),
    scan(0x35),
    // the ISO key between left Shift and Z
    scan(0x56),
    // Caps Lock
    scan(0x3A),
    // Shift left, right
    scan(0x2A),
    scan(0x36),
    // Ctrl left, right
    scan(0x1D),
    extended(0x1D),
    // Alt left, right
    scan(0x38),
    extended(0x38),
    // Windows left, right, Menu
    extended(0x5B),
    extended(0x5C),
    extended(0x5D),
    // Print Screen
    virtual_key(0x2C),
    // Scroll Lock
    scan(0x46),
    // Pause
    virtual_key(0x13),
    // Num Lock
    scan(0x45),
    // media play/pause, next, previous, stop
    virtual_key(0xB3),
    virtual_key(0xB0),
    virtual_key(0xB1),
    virtual_key(0xB2),
};

}  // namespace

TusGirdisi tus_tablosu(KeyCode code) {
    const auto index = static_cast<std::uint32_t>(code);
    return index < table.size() ? table[index] : TusGirdisi{};
}

}  // namespace norvale::proto
