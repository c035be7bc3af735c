// Lookups from many threads while the language changes underneath them.
#include <atomic>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dil/dil.hpp"

namespace norvale::dil {
namespace {

// What `cevir(anahtar)` may give in any language: the key or one of its translations.
std::set<std::string, std::less<>> olasi_ceviriler(const std::string& anahtar) {
    std::set<std::string, std::less<>> sonuc{anahtar};
    for (const Dil& dil : DILLER) {
        if (!dil.ceviri_json) continue;
        const Sozluk s = sozluk_kur(*dil.ceviri_json, dil.sagdan_sola);
        if (const auto bulunan = s.find(anahtar); bulunan != s.end()) sonuc.insert(bulunan->second);
    }
    return sonuc;
}

TEST(Eszamanlilik, ConcurrentFirstUsersShareOneDictionary) {
    dil_sec("de");
    constexpr int kac = 8;
    std::latch basla(kac);
    std::vector<const Sozluk*> gorulen(kac);
    std::vector<std::string_view> ceviriler(kac);
    {
        std::vector<std::jthread> isciler;
        for (int i = 0; i < kac; ++i) {
            isciler.emplace_back([&, i] {
                basla.arrive_and_wait();
                gorulen[i] = etkin_sozluk();
                ceviriler[i] = cevir("Ayarlar");
            });
        }
    }
    for (int i = 0; i < kac; ++i) {
        EXPECT_EQ(gorulen[i], gorulen[0]);
        EXPECT_EQ(ceviriler[i].data(), ceviriler[0].data());
    }
    EXPECT_EQ(ceviriler[0], "Einstellungen");
    dil_sec("tr");
}

TEST(Eszamanlilik, LookupsWhileTheLanguageChanges) {
    const auto ayarlar = olasi_ceviriler("Ayarlar");
    const auto kuyruk = olasi_ceviriler("Kuyruk: {} öğe");
    constexpr int okuyucu_sayisi = 4;
    std::atomic<int> biten{0};
    std::atomic<int> hatalar{0};
    {
        std::vector<std::jthread> okuyucular;
        for (int i = 0; i < okuyucu_sayisi; ++i) {
            okuyucular.emplace_back([&] {
                for (int tur = 0; tur < 20000; ++tur) {
                    if (!ayarlar.contains(cevir("Ayarlar"))) ++hatalar;
                    if (!kuyruk.contains(cevir("Kuyruk: {} öğe"))) ++hatalar;
                    if (cevir_ileti("Bağlantı koptu: x").empty()) ++hatalar;
                    if (bicimle(cevir("Sistem dili ({})"), {"x"}).empty()) ++hatalar;
                    if (dil_kodu().size() != 2) ++hatalar;
                    if (yazi_ailesi().empty()) ++hatalar;
                }
                ++biten;
            });
        }
        // The writer keeps switching until every reader is done, so every
        // dictionary is first built while others are being read.
        std::jthread yazar([&] {
            while (biten.load() < okuyucu_sayisi) {
                for (const Dil& dil : DILLER) dil_sec(dil.kod);
            }
        });
    }
    EXPECT_EQ(hatalar.load(), 0);
    dil_sec("tr");
}

}  // namespace
}  // namespace norvale::dil
