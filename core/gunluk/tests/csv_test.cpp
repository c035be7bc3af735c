#include "core/gunluk/csv.hpp"

#include <gtest/gtest.h>

#include "tests/support/temp_home.hpp"

namespace norvale::gunluk {
namespace {

using CsvExport = norvale::testing::TempHome;

TEST_F(CsvExport, MatchesTheGoldenFileByteForByte) {
    // The records of the session-log golden file, read back from it.
    const auto records =
        json::read<std::vector<Kayit>>(slurp(std::filesystem::path(NORVALE_GOLDEN_DIR) / "oturumlar.json"));
    ASSERT_TRUE(records.has_value()) << records.error().full_text();
    EXPECT_EQ(gunlugu_csv_yap(*records), golden("norvale-oturumlar.csv"));
}

TEST(Csv, EmptyLogIsTheHeaderOnly) {
    EXPECT_EQ(gunlugu_csv_yap({}),
              "\xEF\xBB\xBFRol;Tarih;Süre (sn);Cihaz;Cihaz anahtarı;Hedef;Yol;Özellikler;Dosya sayısı;"
              "Dosya boyutu (bayt);Sonuç;Kurumsal erişim\n");
}

TEST(TimeTexts, DurationsAndDates) {
    struct Duration {
        std::uint64_t seconds;
        std::string_view text;
    };
    for (const auto& c :
         {Duration{0, "0 sn"}, Duration{59, "59 sn"}, Duration{60, "1 dk 0 sn"}, Duration{3599, "59 dk 59 sn"},
          Duration{3600, "1 sa 0 dk"}, Duration{86400 + 3600 + 60 + 1, "25 sa 1 dk"}}) {
        EXPECT_EQ(sure_metni(c.seconds), c.text) << c.seconds;
    }
    struct Date {
        std::uint64_t seconds;
        std::string_view text;
    };
    for (const auto& c : {Date{0, ""}, Date{1, "1970-01-01 00:00"}, Date{86399, "1970-01-01 23:59"},
                          Date{951782400, "2000-02-29 00:00"}, Date{1700000000, "2023-11-14 22:13"},
                          Date{253402300800, "10000-01-01 00:00"}, Date{4102444799, "2099-12-31 23:59"}}) {
        EXPECT_EQ(tarih_metni(c.seconds), c.text) << c.seconds;
    }
    EXPECT_FALSE(tarih_metni(UINT64_MAX).empty());
}

}  // namespace
}  // namespace norvale::gunluk
