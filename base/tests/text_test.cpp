#include "base/text.hpp"

#include <gtest/gtest.h>

namespace norvale::text {
namespace {

TEST(Utf8, ValidationFollowsRfc3629) {
    struct Case {
        std::string_view bytes;
        bool valid;
    };
    for (const auto& c : {
             Case{"", true},
             Case{"ağaç 日本 😀", true},
             Case{"\xC0\xAF", false},          // overlong '/'
             Case{"\xE0\x80\xAF", false},      // overlong, three bytes
             Case{"\xED\xA0\x80", false},      // surrogate U+D800
             Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
             Case{"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
             Case{"abc\xE2\x82", false},       // cut short
             Case{"\x80", false},              // lone continuation
             Case{"\xFF", false},
         }) {
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid) << testing::PrintToString(c.bytes);
    }
}

TEST(Utf8, LossyDecodingReplacesEachMaximalBadSubpart) {
    const std::string kR = "\xEF\xBF\xBD";
    struct Case {
        std::string_view bytes;
        std::string expected;
    };
    for (const auto& c : {
             Case{"ok", "ok"},
             Case{"a\xE2\x82z", "a" + kR + "z"},  // truncated sequence: one U+FFFD
             Case{"\xC0\xAF", kR + kR},
             Case{"\xED\xA0\x80", kR + kR + kR},
             Case{"\xF0\x9F\x98", kR},
             Case{"ş\xFFş", "ş" + kR + "ş"},
         }) {
        EXPECT_EQ(decode_lossy(c.bytes), c.expected) << testing::PrintToString(c.bytes);
        EXPECT_TRUE(is_valid_utf8(decode_lossy(c.bytes)));
    }
}

TEST(Utf8, APrefixNeverEndsInsideACharacter) {
    struct Case {
        std::string_view text;
        std::size_t max_bytes;
        std::string_view prefix;
    };
    for (const auto& c : {
             Case{"", 4, ""},
             Case{"abc", 5, "abc"},
             Case{"abc", 2, "ab"},
             Case{"aş", 2, "a"},  // ş takes two bytes
             Case{"aş", 3, "aş"},
             Case{"日本", 5, "日"},  // three bytes each
             Case{"😀x", 3, ""},     // four bytes
             Case{"😀x", 4, "😀"},
             Case{"ab", 0, ""},
         }) {
        EXPECT_EQ(utf8_prefix(c.text, c.max_bytes), c.prefix) << c.text << " in " << c.max_bytes;
    }
}

TEST(UnicodeText, TrimAndBlankUseTheWhiteSpaceProperty) {
    EXPECT_EQ(trim_space("\u00A0\u3000 tr-TR\t\u2003\n"), "tr-TR");
    EXPECT_EQ(trim_space("a b"), "a b");
    EXPECT_EQ(trim_space("\u200B x"), "\u200B x");  // zero-width space is not white space
    EXPECT_TRUE(is_blank(" \u2028\u00A0"));
    EXPECT_TRUE(is_blank(""));
    EXPECT_FALSE(is_blank(" . "));
}

TEST(UnicodeText, LowerCaseUsesFullMappings) {
    EXPECT_EQ(to_lower("ÇAĞRI Ünİ ÀB"), "çağri üni̇ àb");  // İ → i + U+0307 outside Turkish rules
    EXPECT_EQ(to_lower("ΑΒΓ ДЖ"), "αβγ дж");
    EXPECT_EQ(to_lower("abc123"), "abc123");
}

TEST(UnicodeText, CodePointsRoundTrip) {
    std::string out;
    for (const char32_t cp : {U'a', U'ş', U'日', U'😀'}) append_utf8(out, cp);
    EXPECT_EQ(out, "aş日😀");
    std::size_t at = 0;
    std::u32string back;
    while (at < out.size()) back += next_code_point(out, at);
    EXPECT_EQ(back, U"aş日😀");

    // Ill-formed input never reads past its end.
    const std::string_view bad = "a\xE2\x82";
    at = 0;
    back.clear();
    while (at < bad.size()) back += next_code_point(bad, at);
    EXPECT_EQ(back, U"a\uFFFD");
    EXPECT_EQ(at, bad.size());
    EXPECT_EQ(trim_space(" \xC3"), "\xC3");
}

}  // namespace
}  // namespace norvale::text
