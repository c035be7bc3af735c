#include "core/net/fingerprint.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/net/tests/hex.hpp"

namespace norvale::net {
namespace {

using testing::from_hex;

constexpr std::string_view digits = "00112233445566778899aabbccddeeff0123456789abcdefABCDEF0123456789";

std::string with_colons(std::string_view hex) {
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        if (!out.empty()) out += ':';
        out += hex.substr(i, 2);
    }
    return out;
}

TEST(ParseFingerprint, ReadsHexWithOrWithoutColonsInAnyCase) {
    std::string upper(digits);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto expected = from_hex(upper);
    for (const std::string& text :
         {std::string(digits), upper, with_colons(digits), "  " + with_colons(upper) + "\t"}) {
        const auto pin = parse_fingerprint(text);
        ASSERT_TRUE(pin.has_value()) << text << ": " << pin.error().full_text();
        ASSERT_TRUE(pin->has_value()) << text;
        EXPECT_EQ(**pin, expected) << text;
    }
}

TEST(ParseFingerprint, BlankOrAbsentMeansNoPin) {
    for (const std::optional<std::string_view> text :
         {std::optional<std::string_view>{}, std::optional<std::string_view>{""},
          std::optional<std::string_view>{" \t\n "}}) {
        const auto pin = parse_fingerprint(text);
        ASSERT_TRUE(pin.has_value());
        EXPECT_FALSE(pin->has_value());
    }
}

TEST(ParseFingerprint, ReportsTheFirstFault) {
    std::string hyphenated = with_colons(digits);
    std::replace(hyphenated.begin(), hyphenated.end(), ':', '-');
    struct Case {
        std::string_view text, error;
    };
    const Case cases[] = {
        {"abc", "Odd number of digits"},
        {"ab:c", "Odd number of digits"},
        {"ab-cd-ef", "Invalid character '-' at position 2"},
        // 32 hyphen-joined pairs have an odd length, which is checked first.
        {hyphenated, "Odd number of digits"},
        {"zz", "Invalid character 'z' at position 0"},
        {"0g", "Invalid character 'g' at position 1"},
        {"ab:cd:0x", "Invalid character 'x' at position 5"},
        // Digits and positions count characters, not bytes.
        {"aé", "Invalid character 'é' at position 1"},
        {"abçd", "Invalid character 'ç' at position 2"},
        {"abçd0", "Odd number of digits"},
    };
    for (const Case& c : cases) {
        const auto pin = parse_fingerprint(c.text);
        ASSERT_FALSE(pin.has_value()) << c.text;
        EXPECT_EQ(pin.error().full_text(), c.error);
    }
}

}  // namespace
}  // namespace norvale::net
