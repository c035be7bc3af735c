// Guards the compiled-in dictionaries: every file must stay in the shape the
// lookups and the translators rely on while the texts are filled in.
#include <cctype>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dil/dil.hpp"

namespace norvale::dil {
namespace {

std::size_t yer_tutucu_sayisi(std::string_view metin) {
    std::size_t sayi = 0;
    for (std::size_t at = metin.find("{}"); at != std::string_view::npos; at = metin.find("{}", at + 2)) {
        ++sayi;
    }
    return sayi;
}

bool biter(std::string_view metin, std::string_view son) {
    return metin.size() >= son.size() && metin.substr(metin.size() - son.size()) == son;
}

// The ASCII words of a text (letters and digits, two or more).
std::vector<std::string> ascii_kelimeler(std::string_view metin) {
    std::vector<std::string> sonuc;
    std::string kelime;
    for (const char c : std::string(metin) + ' ') {
        if (std::isalnum(static_cast<unsigned char>(c))) {
            kelime.push_back(c);
        } else {
            if (kelime.size() >= 2) sonuc.push_back(kelime);
            kelime.clear();
        }
    }
    return sonuc;
}

std::set<std::string> anahtarlar(std::string_view json) {
    std::set<std::string> sonuc;
    const auto belge = nlohmann::ordered_json::parse(json);
    for (const auto& [anahtar, deger] : belge.items()) sonuc.insert(anahtar);
    return sonuc;
}

TEST(GomuluSozlukler, OnlyTurkishHasNoDictionary) {
    EXPECT_FALSE(DILLER[0].ceviri_json.has_value());
    for (std::size_t i = 1; i < DILLER.size(); ++i) {
        EXPECT_TRUE(DILLER[i].ceviri_json.has_value()) << DILLER[i].kod;
    }
}

TEST(GomuluSozlukler, EveryFileIsSortedPrettyJsonOfTheSameKeys) {
    const std::set<std::string> ortak = anahtarlar(*DILLER[1].ceviri_json);
    ASSERT_FALSE(ortak.empty());
    for (std::size_t i = 1; i < DILLER.size(); ++i) {
        const Dil& dil = DILLER[i];
        SCOPED_TRACE(std::string(dil.kod));
        const std::string_view json = *dil.ceviri_json;
        const auto belge = nlohmann::ordered_json::parse(json, nullptr, false);
        ASSERT_TRUE(belge.is_object());
        // Written back with a two-space indent it is the same text: no
        // duplicate keys, no stray formatting.
        EXPECT_EQ(belge.dump(2) + "\n", json);

        std::string onceki;
        bool ilk = true;
        for (const auto& [anahtar, deger] : belge.items()) {
            SCOPED_TRACE(anahtar);
            // Byte order of UTF-8 is code-point order.
            EXPECT_TRUE(ilk || onceki < anahtar) << "keys out of order";
            ilk = false;
            onceki = anahtar;
            ASSERT_TRUE(deger.is_string());
            const auto& ceviri = deger.get_ref<const std::string&>();
            EXPECT_FALSE(ceviri.empty());
            EXPECT_EQ(yer_tutucu_sayisi(ceviri), yer_tutucu_sayisi(anahtar));
            EXPECT_EQ(ceviri.find("{0}"), std::string::npos) << "indexed placeholder";
            // `cevir_ileti` finds a message's template by its ": {}" ending,
            // so the translation must keep the detail at the same end.
            EXPECT_TRUE(!biter(anahtar, ": {}") || biter(ceviri, ": {}")) << ceviri;
            if (dil.sagdan_sola) {
                // Stored in reading order, a Latin word the translation keeps
                // reads forwards; text pasted in display order has it reversed.
                for (const std::string& kelime : ascii_kelimeler(anahtar)) {
                    const std::string ters(kelime.rbegin(), kelime.rend());
                    if (ters != kelime) {
                        EXPECT_EQ(ceviri.find(ters), std::string::npos) << "display order: " << ceviri;
                    }
                }
            }
        }
        EXPECT_EQ(anahtarlar(json), ortak);
        EXPECT_EQ(sozluk_kur(json, dil.sagdan_sola).size(), ortak.size());
    }
}

}  // namespace
}  // namespace norvale::dil
