#include "core/net/fingerprint.hpp"

#include <string>

#include "base/text.hpp"

namespace norvale::net {
namespace {

std::optional<std::uint8_t> hex_value(char32_t c) {
    if (c >= U'0' && c <= U'9') return static_cast<std::uint8_t>(c - U'0');
    if (c >= U'a' && c <= U'f') return static_cast<std::uint8_t>(c - U'a' + 10);
    if (c >= U'A' && c <= U'F') return static_cast<std::uint8_t>(c - U'A' + 10);
    return std::nullopt;
}

// The characters of `text` without its colons.
std::u32string digits_of(std::string_view text) {
    std::u32string digits;
    for (std::size_t at = 0; at < text.size();) {
        const char32_t c = text::next_code_point(text, at);
        if (c != U':') digits.push_back(c);
    }
    return digits;
}

}  // namespace

Result<Pin> parse_fingerprint(std::optional<std::string_view> text) {
    if (!text) return Pin{};
    const std::string_view trimmed = text::trim_space(*text);
    if (trimmed.empty()) return Pin{};

    const std::u32string digits = digits_of(trimmed);
    if (digits.size() % 2 != 0) return fail("Odd number of digits");

    std::vector<std::uint8_t> pin;
    pin.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto high = hex_value(digits[i]);
        const auto low = hex_value(digits[i + 1]);
        if (!high || !low) {
            const std::size_t at = high ? i + 1 : i;
            std::string character;
            text::append_utf8(character, digits[at]);
            return fail("Invalid character '" + character + "' at position " + std::to_string(at));
        }
        pin.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return Pin{std::move(pin)};
}

}  // namespace norvale::net
