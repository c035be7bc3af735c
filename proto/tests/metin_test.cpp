#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "proto/metin.hpp"

namespace norvale::proto {
namespace {

TEST(TurkceKucukHarfTest, TurkishAndUnicodeRules) {
    const std::pair<std::string, std::string> cases[] = {
        {"IŞIK", "ışık"},   {"İSTANBUL", "istanbul"},
        {"i\u0307", "i"},   {"I\u0307", "ı"},
        {"ÀÉ×Þß", "àé×þß"}, {"ΣΑ", "σα"},
        {"ΑΣ", "ασ"},  // each character on its own: no final-sigma form
        {"ÇĞÖÜ", "çğöü"},   {"ABC xyz 09 @[`{", "abc xyz 09 @[`{"},
        {"µ¿", "µ¿"},     // below U+00C0 only A–Z change
        {"ÿ", "ÿ"},       // U+00DF–U+00FF stay
        {"Ÿ", "ÿ"},       // U+0178 by its Unicode mapping
        {"\u1E9E", "ß"},  // capital sharp s
        {"Ǆ", "ǆ"},         {"АБВ", "абв"},
        {"𐐀", "𐐨"},  // outside the BMP
        {"", ""},
    };
    for (const auto& [input, lower] : cases) EXPECT_EQ(turkce_kucuk_harf(input), lower) << input;
}

TEST(TurkceKucukHarfTest, IllFormedInputIsReadLossily) {
    EXPECT_EQ(turkce_kucuk_harf("A\xFF"
                                "B"),
              "a\uFFFD"
              "b");
}

TEST(DeviceIdTest, DigitsAndGrouping) {
    EXPECT_EQ(yalniz_rakamlar("123 456-789"), "123456789");
    EXPECT_EQ(yalniz_rakamlar("\u0661\u0662\u0663"), "");  // Arabic-Indic digits
    EXPECT_EQ(yalniz_rakamlar("１２３"), "");              // full-width digits
    EXPECT_EQ(cihaz_id_bicimle("123-456-789"), "123 456 789");
    EXPECT_EQ(cihaz_id_bicimle("123456789"), "123 456 789");
    EXPECT_EQ(cihaz_id_bicimle("1234"), "123 4");
    EXPECT_EQ(cihaz_id_bicimle("12"), "12");
    EXPECT_EQ(cihaz_id_bicimle("abc"), "");
}

TEST(KisaParmakIziTest, GroupsOfTwoBytes) {
    const std::vector<std::uint8_t> ten = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    EXPECT_EQ(kisa_parmak_izi(ten), "0001-0203-0405-0607");
    const std::vector<std::uint8_t> three = {0xAB, 0xCD, 0xEF};
    EXPECT_EQ(kisa_parmak_izi(three), "ABCD-EF");
    const std::vector<std::uint8_t> ten_byte = {10};
    EXPECT_EQ(kisa_parmak_izi(ten_byte), "0A");
    EXPECT_EQ(kisa_parmak_izi({}), "");
}

TEST(GuvenliYolParcalariTest, AcceptedPaths) {
    using Parts = std::vector<std::string>;
    const std::pair<std::string, Parts> cases[] = {
        {"a/b\\c", {"a", "b", "c"}},
        {"/a//./b/", {"a", "b"}},
        {"...", {"..."}},
        {"a/..b/c..", {"a", "..b", "c.."}},
        {"klasör/dosya adı.txt", {"klasör", "dosya adı.txt"}},
        {"\\\\server\\share", {"server", "share"}},
    };
    for (const auto& [path, parts] : cases) {
        const auto split = guvenli_yol_parcalari(path);
        ASSERT_TRUE(split.has_value()) << path;
        EXPECT_EQ(*split, parts) << path;
    }
}

TEST(GuvenliYolParcalariTest, RefusedPaths) {
    const std::string refused[] = {
        "a/../b", "..",       "a\\..",   "C:\\x", "a/b:c", "a:",  "a\tb",  std::string("a\0b", 3),
        "a\x7F",  "a\u0085b", "a\u009F", "",      "/",     "./.", "\\.\\", "ok/\xC3\x28",
    };
    for (const std::string& path : refused) EXPECT_EQ(guvenli_yol_parcalari(path), std::nullopt) << path;
}

}  // namespace
}  // namespace norvale::proto
