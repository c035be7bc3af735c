// Keeps the dictionaries complete: every Turkish text the program hands to
// the lookup must be a key of all fourteen dictionaries. The keys are read
// from the sources themselves: the literal argument of `cevir(` and of the
// `cevrilecek(` marker, and the built-in brand's translated fields.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/dil/dil.hpp"

namespace norvale::dil {
namespace {

namespace fs = std::filesystem;

// One text found in the sources, with where it was first seen.
struct KaynakMetni {
    std::string metin;
    std::string yer;  // "core/net/punch.cpp:161"
};

bool ad_harfi(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void bosluk_atla(std::string_view kod, std::size_t& i) {
    while (i < kod.size() && std::isspace(static_cast<unsigned char>(kod[i]))) ++i;
}

// The value of the plain string literal opening at `i` (its '"'); `i` ends
// after it. A raw or an unknown escape is a fault of the scan, not of the
// code, so it is reported rather than guessed.
std::string literal_oku(std::string_view kod, std::size_t& i, std::string& hata) {
    std::string deger;
    for (++i; i < kod.size() && kod[i] != '"'; ++i) {
        if (kod[i] != '\\') {
            deger.push_back(kod[i]);
            continue;
        }
        ++i;
        switch (i < kod.size() ? kod[i] : '\0') {
            case '"': deger.push_back('"'); break;
            case '\\': deger.push_back('\\'); break;
            case '\'': deger.push_back('\''); break;
            case 'n': deger.push_back('\n'); break;
            case 't': deger.push_back('\t'); break;
            default: hata = "unsupported escape in a translated literal";
        }
    }
    ++i;
    return deger;
}

// Skips a comment, string or character literal at `i`; true when it did.
bool yorum_ya_da_literal_atla(std::string_view kod, std::size_t& i) {
    if (kod.substr(i, 2) == "//") {
        i = kod.find('\n', i);
        if (i == std::string_view::npos) i = kod.size();
        return true;
    }
    if (kod.substr(i, 2) == "/*") {
        const std::size_t son = kod.find("*/", i + 2);
        i = son == std::string_view::npos ? kod.size() : son + 2;
        return true;
    }
    if (kod.substr(i, 3) == "R\"(") {
        const std::size_t son = kod.find(")\"", i + 3);
        i = son == std::string_view::npos ? kod.size() : son + 2;
        return true;
    }
    const bool karakter = kod[i] == '\'' && (i == 0 || !std::isxdigit(static_cast<unsigned char>(kod[i - 1])));
    if (kod[i] != '"' && !karakter) return false;
    const char tirnak = kod[i];
    for (++i; i < kod.size() && kod[i] != tirnak; ++i) {
        if (kod[i] == '\\') ++i;
    }
    ++i;
    return true;
}

// The literal argument at `j` (adjacent literals joined); `j` ends after it.
std::string birlesik_literal_oku(std::string_view kod, std::size_t& j, std::string& hata) {
    std::string metin;
    while (j < kod.size() && kod[j] == '"') {
        metin += literal_oku(kod, j, hata);
        bosluk_atla(kod, j);
    }
    return metin;
}

// The key a marker's second literal makes: the detail in the template's "{}".
std::string ayrintili_anahtar(std::string_view kod, std::size_t& j, std::string kalip, std::string& hata) {
    const std::size_t yer = kalip.find("{}");
    const bool virgul = j < kod.size() && kod[j] == ',';
    if (virgul) {
        ++j;
        bosluk_atla(kod, j);
    }
    if (!virgul || yer == std::string::npos || j >= kod.size() || kod[j] != '"') {
        hata = "cevrilecek_ayrinti takes a template with \"{}\" and a literal detail";
        return kalip;
    }
    return kalip.replace(yer, 2, birlesik_literal_oku(kod, j, hata));
}

// The texts of one source file that reach the lookup: the literal (adjacent
// literals joined) that opens the argument list of a call to `cevir`,
// `dil::cevir` or a marker of cevrilecek.hpp, as the key that marker names.
// A call whose argument is not a literal is a wrapper's and is not a key
// itself.
std::vector<KaynakMetni> dosyanin_metinleri(std::string_view kod, const std::string& ad, std::string& hata) {
    static constexpr std::string_view cagrilar[] = {"cevir", "cevrilecek", "cevrilecek_onek", "cevrilecek_ayrinti"};
    std::vector<KaynakMetni> sonuc;
    std::size_t satir = 1;
    std::size_t sayilan = 0;
    auto satiri = [&](std::size_t konum) {
        for (; sayilan < konum; ++sayilan) satir += kod[sayilan] == '\n' ? 1 : 0;
        return satir;
    };
    for (std::size_t i = 0; i < kod.size();) {
        if (yorum_ya_da_literal_atla(kod, i)) continue;
        if (!ad_harfi(kod[i])) {
            ++i;
            continue;
        }
        const std::size_t bas = i;
        while (i < kod.size() && ad_harfi(kod[i])) ++i;
        const std::string_view kelime = kod.substr(bas, i - bas);
        if (std::find(std::begin(cagrilar), std::end(cagrilar), kelime) == std::end(cagrilar)) continue;
        std::size_t j = i;
        bosluk_atla(kod, j);
        if (j >= kod.size() || kod[j] != '(') continue;
        ++j;
        bosluk_atla(kod, j);
        if (j >= kod.size() || kod[j] != '"') continue;
        std::string metin = birlesik_literal_oku(kod, j, hata);
        if (kelime == "cevrilecek_onek") metin += ": {}";
        if (kelime == "cevrilecek_ayrinti") metin = ayrintili_anahtar(kod, j, std::move(metin), hata);
        sonuc.push_back({std::move(metin), ad + ":" + std::to_string(satiri(bas))});
        i = j;
    }
    return sonuc;
}

const fs::path kaynak_koku{NORVALE_SOURCE_DIR};

// Every translated text of the program's sources, each with its first place.
// Tests and benchmarks look texts up on purpose (unknown ones too), so their
// folders are not part of the program.
std::map<std::string, std::string> program_metinleri(std::string& hata) {
    static constexpr const char* kokler[] = {"app", "base", "core", "proto", "quic", "rt", "server"};
    std::map<std::string, std::string> sonuc;
    for (const char* kok : kokler) {
        for (auto it = fs::recursive_directory_iterator(kaynak_koku / kok); it != fs::recursive_directory_iterator();
             ++it) {
            if (it->is_directory() && it->path().filename() == "tests") {
                it.disable_recursion_pending();
                continue;
            }
            const std::string uzanti = it->path().extension().string();
            if (uzanti != ".cpp" && uzanti != ".hpp") continue;
            std::ifstream dosya(it->path(), std::ios::binary);
            std::stringstream icerik;
            icerik << dosya.rdbuf();
            const std::string ad = fs::relative(it->path(), kaynak_koku).string();
            for (auto& bulunan : dosyanin_metinleri(icerik.str(), ad, hata)) {
                sonuc.try_emplace(std::move(bulunan.metin), std::move(bulunan.yer));
            }
        }
    }
    // The built-in brand's institution name and privacy note are shown
    // through the lookup as the brand document gives them.
    std::ifstream marka(kaynak_koku / "branding" / "brand.json", std::ios::binary);
    const auto belge = nlohmann::json::parse(marka);
    for (const char* alan : {"organization", "privacy_note"}) {
        sonuc.try_emplace(belge.at(alan).get<std::string>(), std::string("branding/brand.json ") + alan);
    }
    return sonuc;
}

std::set<std::string> sozluk_anahtarlari(std::string_view json) {
    std::set<std::string> sonuc;
    const auto belge = nlohmann::json::parse(json, nullptr, false);
    if (!belge.is_object()) return sonuc;
    for (const auto& [anahtar, deger] : belge.items()) sonuc.insert(anahtar);
    return sonuc;
}

TEST(SozlukKapsami, ScannerFindsLiteralCallsAndMarksOnly) {
    constexpr std::string_view kod = R"src(
        // cevir("in a comment")
        auto a = dil::cevir("Bir: {}");
        auto b = cevir(
            "iki "
            "parça");
        auto c = cevrilecek("Üç \"tırnak\"");
        auto d = dil::cevir(degisken);
        auto e = dil::cevir_ileti("ileti");
        auto f = kendi_cevir("başka");
        auto g = "cevir(\"literal içinde\")";
        auto h = cause.wrap(dil::cevrilecek_onek("Dört"));
        auto i = dil::cevrilecek_ayrinti("Beş: {}",
                                         "ad (ayrıntı)");
    )src";
    std::string hata;
    std::vector<std::string> metinler;
    for (const auto& bulunan : dosyanin_metinleri(kod, "ornek.cpp", hata)) {
        metinler.push_back(bulunan.metin + " @" + bulunan.yer);
    }
    EXPECT_EQ(hata, "");
    EXPECT_EQ(metinler,
              (std::vector<std::string>{"Bir: {} @ornek.cpp:3", "iki parça @ornek.cpp:4", "Üç \"tırnak\" @ornek.cpp:7",
                                        "Dört: {} @ornek.cpp:12", "Beş: ad (ayrıntı) @ornek.cpp:13"}));
}

TEST(SozlukKapsami, EveryTranslatedTextIsInEveryDictionary) {
    std::string hata;
    const std::map<std::string, std::string> metinler = program_metinleri(hata);
    ASSERT_EQ(hata, "");
    ASSERT_FALSE(metinler.empty());
    std::ostringstream eksikler;
    std::map<std::string, std::string> kullanilmayanlar;  // key → the languages that hold it
    for (std::size_t i = 1; i < DILLER.size(); ++i) {
        const std::string_view kod = DILLER[i].kod;
        const std::set<std::string> anahtarlar = sozluk_anahtarlari(*DILLER[i].ceviri_json);
        for (const auto& [metin, yer] : metinler) {
            if (!anahtarlar.contains(metin)) eksikler << "  " << kod << ": \"" << metin << "\" (" << yer << ")\n";
        }
        for (const auto& anahtar : anahtarlar) {
            if (!metinler.contains(anahtar)) kullanilmayanlar[anahtar].append(" ").append(kod);
        }
    }
    // Keys no code uses yet are kept for the windows still to come; they are
    // listed so that a text renamed in the code does not leave its old key.
    for (const auto& [anahtar, diller] : kullanilmayanlar) {
        std::cout << "warning: no code passes \"" << anahtar << "\" to the lookup (in:" << diller << ")\n";
    }
    EXPECT_TRUE(eksikler.str().empty())
        << "texts passed to the lookup without a translation (add them to core/dil/sozluk/<language>.json):\n"
        << eksikler.str();
}

}  // namespace
}  // namespace norvale::dil
