#include "core/cihazlar/bilinen.hpp"


#include <set>

#include <gtest/gtest.h>

#include "tests/support/children.hpp"

#include "core/config/helpers.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::cihazlar {
namespace {

namespace fs = std::filesystem;

using KnownDevices = norvale::testing::TempHome;
using Kind = HedefAnahtarDurumu::Kind;

const std::vector<BilinenCihaz> golden_list = {
    {"AB12-CD34-EF56-7890", "Ofis \"A\"", "123 456 789", CihazRolu::Host, 1700000000},
    {"0000-1111-2222-3333", "", "", CihazRolu::Viewer, UINT64_MAX},
};

TEST_F(KnownDevices, FileMatchesTheGoldenFileByteForByte) {
    ASSERT_TRUE(bilinen_cihazlari_kaydet(home_dir, golden_list));
    EXPECT_EQ(slurp(bilinen_cihazlar_yolu(home_dir)), golden("known-devices.json"));
    EXPECT_EQ(bilinen_cihazlari_yukle(home_dir), golden_list);
    ASSERT_TRUE(bilinen_cihazlari_kaydet(home_dir, {}));
    EXPECT_EQ(slurp(bilinen_cihazlar_yolu(home_dir)), "{\n  \"cihazlar\": []\n}");
}

TEST_F(KnownDevices, NothingKnownWithoutAFile) {
    EXPECT_TRUE(bilinen_cihazlari_yukle(home_dir).empty());
    EXPECT_EQ(hedef_anahtarini_denetle(home_dir, CihazRolu::Host, "123456789", "FP").kind, Kind::Bilinmiyor);
    EXPECT_FALSE(bilinen_cihaz_mi(home_dir, CihazRolu::Viewer, "FP"));
    cihazi_hatirla(home_dir, CihazRolu::Host, "123456789", "", "ad");
    EXPECT_FALSE(fs::exists(bilinen_cihazlar_yolu(home_dir)));
}

TEST_F(KnownDevices, HostsAreMatchedByNormalisedTargetWithinTheirRole) {
    cihazi_hatirla(home_dir, CihazRolu::Host, "123 456 789", "FP-1", "123 456 789");
    cihazi_hatirla(home_dir, CihazRolu::Host, "123456789", "FP-1", "");
    auto list = bilinen_cihazlari_yukle(home_dir);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].hedef, "123456789");
    EXPECT_EQ(list[0].ad, "123 456 789");
    EXPECT_GE(list[0].son, config::unix_now() - 5);

    EXPECT_EQ(hedef_anahtarini_denetle(home_dir, CihazRolu::Host, " 123 456 789", "FP-1"),
              (HedefAnahtarDurumu{Kind::Ayni, "123 456 789", ""}));
    EXPECT_EQ(hedef_anahtarini_denetle(home_dir, CihazRolu::Host, "123456789", "FP-2"),
              (HedefAnahtarDurumu{Kind::Degisti, "123 456 789", "FP-1"}));
    EXPECT_EQ(hedef_anahtarini_denetle(home_dir, CihazRolu::Viewer, "123456789", "FP-1").kind, Kind::Bilinmiyor);
    EXPECT_TRUE(bilinen_cihaz_mi(home_dir, CihazRolu::Host, "FP-1"));
    EXPECT_FALSE(bilinen_cihaz_mi(home_dir, CihazRolu::Viewer, "FP-1"));
    EXPECT_FALSE(bilinen_cihaz_mi(home_dir, CihazRolu::Host, ""));

    // Trusting the new key replaces the fingerprint of that entry.
    cihazi_hatirla(home_dir, CihazRolu::Host, "123456789", "FP-2", "");
    EXPECT_EQ(hedef_anahtarini_denetle(home_dir, CihazRolu::Host, "123456789", "FP-2").kind, Kind::Ayni);
}

TEST_F(KnownDevices, ViewersAreMatchedByFingerprintAndKeepTheirFirstName) {
    cihazi_hatirla(home_dir, CihazRolu::Viewer, "", "FP-V", "");
    cihazi_hatirla(home_dir, CihazRolu::Viewer, "", "FP-V", "Ayşe");
    cihazi_hatirla(home_dir, CihazRolu::Viewer, "", "FP-V", "Mehmet");
    cihazi_hatirla(home_dir, CihazRolu::Host, "10.0.0.1", "FP-V", "sunucu");
    auto list = bilinen_cihazlari_yukle(home_dir);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].ad, "Ayşe");
    EXPECT_EQ(list[1].rol, CihazRolu::Host);

    cihaz_adini_degistir(home_dir, "FP-V", "Yeni");
    list = bilinen_cihazlari_yukle(home_dir);
    EXPECT_EQ(list[0].ad, "Yeni");
    EXPECT_EQ(list[1].ad, "Yeni");
    cihazi_unut(home_dir, "FP-V");
    EXPECT_TRUE(bilinen_cihazlari_yukle(home_dir).empty());
    EXPECT_EQ(slurp(bilinen_cihazlar_yolu(home_dir)), "{\n  \"cihazlar\": []\n}");
}

TEST_F(KnownDevices, ReadingRules) {
    put(bilinen_cihazlar_yolu(home_dir), R"({"cihazlar": [{"fp": "A", "yeni": 1}], "surum": 2})");
    ASSERT_EQ(bilinen_cihazlari_yukle(home_dir).size(), 1u);
    EXPECT_EQ(bilinen_cihazlari_yukle(home_dir)[0].rol, CihazRolu::Host);
    put(bilinen_cihazlar_yolu(home_dir), "{}");
    EXPECT_TRUE(bilinen_cihazlari_yukle(home_dir).empty());
    for (const std::string bad :
         {R"({"cihazlar": [{"fp": "A", "rol": "host"}]})", R"({"cihazlar": [{"fp": "A", "fp": "A"}]})",
          R"({"cihazlar": [{"son": -1}]})", R"({"cihazlar": []} [])", R"({"cihazlar": [{"fp": "A"}, 5]})"}) {
        put(bilinen_cihazlar_yolu(home_dir), bad);
        EXPECT_TRUE(bilinen_cihazlari_yukle(home_dir).empty()) << bad;
        EXPECT_FALSE(bilinen_cihaz_mi(home_dir, CihazRolu::Host, "A")) << bad;
    }
}

TEST_F(KnownDevices, DamagedFileIsKeptAsideBeforeAChange) {
    const std::string damaged = R"({"cihazlar": [{"fp": "PIN", "rol": "Sunucu"}]})";
    put(bilinen_cihazlar_yolu(home_dir), damaged);
    cihazi_hatirla(home_dir, CihazRolu::Viewer, "", "FP", "ad");
    EXPECT_EQ(slurp(home_path / "known-devices.json.bozuk"), damaged);
    EXPECT_EQ(bilinen_cihazlari_yukle(home_dir).size(), 1u);
}

// Processes record devices at the same time; none may be lost.
TEST_F(KnownDevices, ChangesFromSeveralProcessesAreAllKept) {
    constexpr int children = 4;
    constexpr int each = 15;
    testing::run_in_children(children, [this](int i) {
        for (int n = 0; n < each; ++n) {
            cihazi_hatirla(home_dir, CihazRolu::Viewer, "", "FP-" + std::to_string(i) + "-" + std::to_string(n), "");
        }
        return 0;
    });
    std::set<std::string> fps;
    for (const auto& c : bilinen_cihazlari_yukle(home_dir)) fps.insert(c.fp);
    EXPECT_EQ(fps.size(), static_cast<std::size_t>(children * each));
}

}  // namespace
}  // namespace norvale::cihazlar
