#include "core/gunluk/gunluk.hpp"


#include <set>

#include <gtest/gtest.h>

#include "tests/support/children.hpp"

#include "core/config/helpers.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::gunluk {
namespace {

namespace fs = std::filesystem;

using SessionLog = norvale::testing::TempHome;

// The two records of tests/golden/oturumlar.json.
std::vector<Kayit> golden_records() {
    Kayit a;
    a.id = 7;
    a.rol = "izleyici";
    a.baslangic = 1700000000;
    a.sure = 3725;
    a.cihaz = "Ofis;PC";
    a.fp = "AB12-CD34-EF56-7890";
    a.hedef = "123 456 789";
    a.yol = "doğrudan P2P (10.0.0.5:24318)";
    a.ozellikler = {"ekran", "pano"};
    a.dosyalar = {{"rapor.pdf", 10, true}, {"x\"y", 32, false}};
    a.sonuc = "bağlantı kapandı";
    a.destek = "Kurum desteği: Ayşe (Destek personeli)";
    Kayit b;
    b.id = 3;
    b.yol = "sunucu\r\nrelay";
    b.sonuc = "x\"y";
    return {a, b};
}

Kayit at(std::uint64_t id, std::uint64_t start) {
    Kayit k;
    k.id = id;
    k.baslangic = start;
    return k;
}

std::vector<std::uint64_t> ids(const std::vector<Kayit>& list) {
    std::vector<std::uint64_t> out;
    for (const auto& k : list) out.push_back(k.id);
    return out;
}

TEST_F(SessionLog, FileMatchesTheGoldenFileByteForByte) {
    ASSERT_TRUE(gunlugu_kaydet(home_dir, golden_records()));
    EXPECT_EQ(slurp(gunluk_yolu(home_dir)), golden("oturumlar.json"));
    EXPECT_EQ(gunlugu_yukle(home_dir), golden_records());
    ASSERT_TRUE(gunlugu_kaydet(home_dir, {}));
    EXPECT_EQ(slurp(gunluk_yolu(home_dir)), "[]");
}

TEST_F(SessionLog, RetentionOrderAndCap) {
    constexpr std::uint64_t now = 100 * 86400;
    // Exactly 90 days old stays; a second older goes; 0 days keeps all.
    EXPECT_EQ(ids(gunlugu_sirala_buda({at(1, 10 * 86400), at(2, 10 * 86400 - 1), at(3, now)}, 90, now)),
              (std::vector<std::uint64_t>{3, 1}));
    EXPECT_EQ(ids(gunlugu_sirala_buda({at(1, 0), at(2, 5)}, 0, now)), (std::vector<std::uint64_t>{2, 1}));
    // A cutoff below 0 keeps everything that has a start.
    EXPECT_EQ(ids(gunlugu_sirala_buda({at(1, 0), at(2, 5)}, 4000000, now)), (std::vector<std::uint64_t>{2, 1}));
    EXPECT_EQ(ids(gunlugu_sirala_buda({at(1, 0), at(2, 5)}, 1, now)), std::vector<std::uint64_t>{});
    // Same second: each application reverses their order.
    EXPECT_EQ(ids(gunlugu_sirala_buda({at(1, 50), at(2, 50)}, 0, now)), (std::vector<std::uint64_t>{2, 1}));

    std::vector<Kayit> many;
    for (std::uint64_t i = 0; i < en_cok_kayit; ++i) many.push_back(at(i, 1000 + i));
    EXPECT_EQ(gunlugu_sirala_buda(many, 0, now).size(), en_cok_kayit);
    many.push_back(at(99999, 5));
    const auto capped = gunlugu_sirala_buda(many, 0, now);
    ASSERT_EQ(capped.size(), en_cok_kayit);
    EXPECT_EQ(capped.back().id, 0u);
    EXPECT_EQ(capped.front().id, en_cok_kayit - 1);
}

TEST_F(SessionLog, AppendReplacesTheSameIdAndOrdersNewestFirst) {
    config::Config cfg = config::default_config();
    cfg.session_log_days = 0;
    gunluge_yaz(home_dir, cfg, at(1, 100));
    gunluge_yaz(home_dir, cfg, at(2, 300));
    Kayit again = at(1, 500);
    again.sonuc = "yeni";
    gunluge_yaz(home_dir, cfg, again);
    const auto list = gunlugu_yukle(home_dir);
    EXPECT_EQ(ids(list), (std::vector<std::uint64_t>{1, 2}));
    EXPECT_EQ(list[0].sonuc, "yeni");
}

// Records of one second: the file lists the later append first, loading
// gives the earlier first, and neither appends nor retention reorder them.
TEST_F(SessionLog, RecordsOfOneSecondKeepTheirOrderThroughAppendsAndRetention) {
    config::Config cfg = config::default_config();
    const std::uint64_t now = config::unix_now();
    for (std::uint64_t id : {1, 2, 3}) gunluge_yaz(home_dir, cfg, at(id, now));
    const auto stored_ids = [this] {
        return ids(json::read<std::vector<Kayit>>(slurp(gunluk_yolu(home_dir))).value());
    };
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{3, 2, 1}));
    EXPECT_EQ(ids(gunlugu_yukle(home_dir)), (std::vector<std::uint64_t>{1, 2, 3}));

    const std::string before = slurp(gunluk_yolu(home_dir));
    gunluk_saklamayi_uygula(home_dir, cfg);
    gunluk_saklamayi_uygula(home_dir, cfg);
    EXPECT_EQ(slurp(gunluk_yolu(home_dir)), before);

    gunluge_yaz(home_dir, cfg, at(4, now));
    EXPECT_EQ(stored_ids(), (std::vector<std::uint64_t>{4, 3, 2, 1}));
}

TEST_F(SessionLog, AppendWithTheLogOffTouchesNothing) {
    config::Config cfg = config::default_config();
    cfg.session_log = false;
    gunluge_yaz(home_dir, cfg, at(1, 100));
    EXPECT_FALSE(fs::exists(gunluk_yolu(home_dir)));
    put(gunluk_yolu(home_dir), "[ ]");
    gunluge_yaz(home_dir, cfg, at(1, 100));
    EXPECT_EQ(slurp(gunluk_yolu(home_dir)), "[ ]");
}

TEST_F(SessionLog, ReadingRules) {
    put(gunluk_yolu(home_dir), R"([{"id": 4, "dosyalar": [{"ad": "a", "boyut": 1, "giden": false}], "gelecek": true},
                           {"id": 5, "baslangic": 9}])");
    const auto list = gunlugu_yukle(home_dir);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].id, 4u);  // no start: sorts last
    EXPECT_EQ(list[1].rol, "host");
    EXPECT_TRUE(list[0].dosyalar.empty());
    for (const std::string bad :
         {R"([{"dosyalar": [{"ad": "a", "boyut": 1}]}])", R"([{"id": "4"}])", "[", "{}", "\xEF\xBB\xBF[]"}) {
        put(gunluk_yolu(home_dir), bad);
        EXPECT_TRUE(gunlugu_yukle(home_dir).empty()) << bad;
    }
}

TEST_F(SessionLog, UnreadableLogIsKeptAsideByAnAppendAndLeftByRetention) {
    const std::string damaged = R"([{"id": 1, "dosyalar": [{"ad": "a"}]}])";
    put(gunluk_yolu(home_dir), damaged);
    config::Config cfg = config::default_config();
    gunluk_saklamayi_uygula(home_dir, cfg);
    EXPECT_EQ(slurp(gunluk_yolu(home_dir)), damaged);
    gunluge_yaz(home_dir, cfg, at(2, config::unix_now()));
    EXPECT_EQ(slurp(home_path / "oturumlar.json.bozuk"), damaged);
    EXPECT_EQ(ids(gunlugu_yukle(home_dir)), std::vector<std::uint64_t>{2});
}

TEST_F(SessionLog, RetentionRewritesAnExistingFileOnly) {
    config::Config cfg = config::default_config();
    cfg.session_log_days = 1;
    gunluk_saklamayi_uygula(home_dir, cfg);
    EXPECT_FALSE(fs::exists(gunluk_yolu(home_dir)));
    ASSERT_TRUE(gunlugu_kaydet(home_dir, {at(1, 5), at(2, config::unix_now())}));
    gunluk_saklamayi_uygula(home_dir, cfg);
    EXPECT_EQ(ids(gunlugu_yukle(home_dir)), std::vector<std::uint64_t>{2});
    gunlugu_sil(home_dir);
    EXPECT_FALSE(fs::exists(gunluk_yolu(home_dir)));
    gunlugu_sil(home_dir);  // a missing file is no failure
}

// Host side and viewer processes append at the same time; no record may be lost.
TEST_F(SessionLog, AppendsFromSeveralProcessesAreAllKept) {
    constexpr int children = 4;
    constexpr int each = 15;
    testing::run_in_children(children, [&](int i) {
        config::Config cfg = config::default_config();
        for (int n = 0; n < each; ++n)
            gunluge_yaz(home_dir, cfg, at(static_cast<std::uint64_t>(i * 100 + n), config::unix_now()));
        return 0;
    });
    const auto stored = ids(gunlugu_yukle(home_dir));
    EXPECT_EQ(std::set<std::uint64_t>(stored.begin(), stored.end()).size(), static_cast<std::size_t>(children * each));
}

}  // namespace
}  // namespace norvale::gunluk
