#include "proto/defter.hpp"

#include <algorithm>
#include <numeric>
#include <string_view>

#include "proto/metin.hpp"

namespace norvale::proto {

std::string defter_arama_metni(const DefterKaydi& kayit) {
    std::string metin = turkce_kucuk_harf(kayit.ad + ' ' + kayit.hedef + ' ' + kayit.not_ + ' ' + kayit.grup);
    for (const std::string& etiket : kayit.etiketler) {
        metin += ' ';
        metin += turkce_kucuk_harf(etiket);
    }
    return metin;
}

namespace {

template <class Range>
auto find_key(Range& kayitlar, std::string_view anahtar) {
    return std::find_if(kayitlar.begin(), kayitlar.end(),
                        [&](const DefterKaydi& kayit) { return kayit.anahtar == anahtar; });
}

// Stable sort by (lower-cased group, lower-cased name), compared as bytes.
void sort_for_display(std::vector<DefterKaydi>& kayitlar) {
    if (kayitlar.size() < 2) return;
    struct SortKey {
        std::string grup;
        std::string ad;
    };
    std::vector<SortKey> keys;
    keys.reserve(kayitlar.size());
    for (const DefterKaydi& kayit : kayitlar)
        keys.push_back({turkce_kucuk_harf(kayit.grup), turkce_kucuk_harf(kayit.ad)});
    std::vector<std::size_t> order(kayitlar.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // std::string compares as unsigned bytes (char_traits<char>::lt), a prefix first.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a].grup != keys[b].grup) return keys[a].grup < keys[b].grup;
        return keys[a].ad < keys[b].ad;
    });
    std::vector<DefterKaydi> sorted;
    sorted.reserve(kayitlar.size());
    for (std::size_t index : order) sorted.push_back(std::move(kayitlar[index]));
    kayitlar = std::move(sorted);
}

}  // namespace

DefterBirlesimi defter_birlestir(std::span<const DefterKaydi> temel, std::span<const DefterKaydi> bekleyen,
                                 std::span<const std::string> silinen) {
    DefterBirlesimi sonuc;
    sonuc.kayitlar.assign(temel.begin(), temel.end());
    for (const DefterKaydi& yeni : bekleyen) {
        const auto found = find_key(sonuc.kayitlar, yeni.anahtar);
        if (found == sonuc.kayitlar.end()) {
            sonuc.kayitlar.push_back(yeni);
        } else if (yeni.guncellendi < found->guncellendi) {
            sonuc.temel_daha_yeni = true;
        } else {
            *found = yeni;
        }
    }
    for (const std::string& anahtar : silinen) {
        const auto found = find_key(sonuc.kayitlar, anahtar);
        if (found == sonuc.kayitlar.end() || find_key(bekleyen, anahtar) != bekleyen.end()) continue;
        sonuc.kayitlar.erase(found);
    }
    sort_for_display(sonuc.kayitlar);
    return sonuc;
}

}  // namespace norvale::proto
