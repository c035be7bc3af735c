#include "core/net/fingerprint.hpp"

#include <string>

#include "base/text.hpp"

namespace norvale::net {
namespace {

std::optional<std::uint8_t> hex_value(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// The whole character that starts at `at` (the text is valid UTF-8).
std::string character_at(std::string_view digits, std::size_t at) {
    std::size_t end = at;
    text::next_code_point(digits, end);
    return std::string(digits.substr(at, end - at));
}

}  // namespace

Result<Pin> parse_fingerprint(std::optional<std::string_view> text) {
    if (!text) return Pin{};
    const std::string_view trimmed = text::trim_space(*text);
    if (trimmed.empty()) return Pin{};

    std::string digits(trimmed);
    std::erase(digits, ':');
    if (digits.size() % 2 != 0) return fail("Odd number of digits");

    std::vector<std::uint8_t> pin;
    pin.reserve(digits.size() / 2);
    for (std::size_t i = 0; i < digits.size(); i += 2) {
        const auto high = hex_value(digits[i]);
        const auto low = hex_value(digits[i + 1]);
        if (!high || !low) {
            const std::size_t at = high ? i + 1 : i;
            return fail("Invalid character '" + character_at(digits, at) + "' at position " +
                        std::to_string(at));
        }
        pin.push_back(static_cast<std::uint8_t>(*high << 4 | *low));
    }
    return Pin{std::move(pin)};
}

}  // namespace norvale::net
