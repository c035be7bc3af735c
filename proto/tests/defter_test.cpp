#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/defter.hpp"

namespace norvale::proto {
namespace {

DefterKaydi kayit(std::string anahtar, std::string grup, std::string ad, std::uint64_t guncellendi = 0) {
    DefterKaydi k;
    k.anahtar = std::move(anahtar);
    k.grup = std::move(grup);
    k.ad = std::move(ad);
    k.guncellendi = guncellendi;
    return k;
}

std::vector<std::string> keys_of(const DefterBirlesimi& birlesim) {
    std::vector<std::string> keys;
    for (const DefterKaydi& k : birlesim.kayitlar) keys.push_back(k.anahtar);
    return keys;
}

using Keys = std::vector<std::string>;

TEST(DefterAramaMetniTest, FieldsThenTags) {
    DefterKaydi k;
    k.ad = "Sunucu";
    k.hedef = "123456789";
    k.grup = "IT";
    k.etiketler = {"Ön", "Büro"};
    EXPECT_EQ(defter_arama_metni(k), "sunucu 123456789  ıt ön büro");
    EXPECT_EQ(defter_arama_metni(DefterKaydi{}), "   ");
}

TEST(DefterBirlestirTest, EmptyListsGiveAnEmptyBook) {
    const DefterBirlesimi sonuc = defter_birlestir({}, {}, {});
    EXPECT_TRUE(sonuc.kayitlar.empty());
    EXPECT_FALSE(sonuc.temel_daha_yeni);
}

TEST(DefterBirlestirTest, OverlayWinsTiesAndNewerBaseStays) {
    DefterKaydi base_a = kayit("a", "g", "a", 5);
    DefterKaydi base_b = kayit("b", "g", "b", 9);
    DefterKaydi pending_a = kayit("a", "g", "a", 5);
    pending_a.not_ = "local";
    DefterKaydi pending_b = kayit("b", "g", "b", 8);
    pending_b.not_ = "older";
    const std::vector<DefterKaydi> temel = {base_a, base_b};

    const DefterBirlesimi tie = defter_birlestir(temel, std::vector{pending_a}, {});
    EXPECT_EQ(tie.kayitlar, (std::vector{pending_a, base_b}));
    EXPECT_FALSE(tie.temel_daha_yeni);

    const DefterBirlesimi newer_base = defter_birlestir(temel, std::vector{pending_a, pending_b}, {});
    EXPECT_EQ(newer_base.kayitlar, (std::vector{pending_a, base_b}));
    EXPECT_TRUE(newer_base.temel_daha_yeni);
}

TEST(DefterBirlestirTest, DeletionsSpareRecordsThePendingListRecreates) {
    const std::vector<DefterKaydi> temel = {kayit("a", "", "1"), kayit("b", "", "2")};
    const std::vector<DefterKaydi> bekleyen = {kayit("c", "", "3")};
    const std::vector<std::string> silinen = {"c", "a", "missing"};
    EXPECT_EQ(keys_of(defter_birlestir(temel, bekleyen, silinen)), (Keys{"b", "c"}));
}

TEST(DefterBirlestirTest, OnlyTheFirstRecordOfADeletedKeyGoes) {
    DefterKaydi first = kayit("k", "", "x");
    DefterKaydi second = kayit("k", "", "x");
    second.yazan = "second";
    const DefterBirlesimi sonuc = defter_birlestir(std::vector{first, second}, {}, std::vector<std::string>{"k"});
    EXPECT_EQ(sonuc.kayitlar, std::vector{second});
}

TEST(DefterBirlestirTest, SecondPendingRecordCompetesWithTheFirst) {
    DefterKaydi newer = kayit("n", "", "", 7);
    newer.yazan = "newer";
    DefterKaydi older = kayit("n", "", "", 3);
    DefterBirlesimi sonuc = defter_birlestir({}, std::vector{newer, older}, {});
    EXPECT_EQ(sonuc.kayitlar, std::vector{newer});
    EXPECT_TRUE(sonuc.temel_daha_yeni);

    DefterKaydi same = kayit("n", "", "", 7);
    sonuc = defter_birlestir({}, std::vector{newer, same}, {});
    EXPECT_EQ(sonuc.kayitlar, std::vector{same});
    EXPECT_FALSE(sonuc.temel_daha_yeni);
}

TEST(DefterBirlestirTest, SortedByLowerCasedGroupThenNameAsBytes) {
    const std::vector<DefterKaydi> temel = {
        kayit("1", "Işık", "x"), kayit("2", "Zeytin", "x"),  kayit("3", "ağ", "b"),      kayit("4", "Ağ", "a"),
        kayit("5", "", "z"),     kayit("6", "", "İstanbul"), kayit("7", "", "istanbul"), kayit("8", "ağx", "a"),
    };
    EXPECT_EQ(keys_of(defter_birlestir(temel, {}, {})), (Keys{"6", "7", "5", "4", "3", "8", "2", "1"}));
}

}  // namespace
}  // namespace norvale::proto
