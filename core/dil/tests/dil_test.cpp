#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/dil/dil.hpp"
#include "core/dil/yerel.hpp"

namespace norvale::dil {
namespace {

// Every case starts and ends with Turkish current, as a fresh process does.
class DilTest : public ::testing::Test {
protected:
    void SetUp() override { dil_sec("tr"); }
    void TearDown() override { dil_sec("tr"); }
};

// Sets or clears an environment variable for one test and restores it after.
class OrtamDegiskeni {
public:
    OrtamDegiskeni(const char* ad, const char* deger) : ad_(ad) {
        if (const char* eski = std::getenv(ad)) eski_ = eski;
        if (deger != nullptr) {
            ::setenv(ad, deger, 1);
        } else {
            ::unsetenv(ad);
        }
    }
    ~OrtamDegiskeni() {
        if (eski_) {
            ::setenv(ad_, eski_->c_str(), 1);
        } else {
            ::unsetenv(ad_);
        }
    }
    OrtamDegiskeni(const OrtamDegiskeni&) = delete;
    OrtamDegiskeni& operator=(const OrtamDegiskeni&) = delete;

private:
    const char* ad_;
    std::optional<std::string> eski_;
};

// The locale environment of one test: LC_ALL and LC_MESSAGES cleared, LANG given.
struct Yerel {
    explicit Yerel(const char* lang) : lang_("LANG", lang) {}
    OrtamDegiskeni lc_all_{"LC_ALL", nullptr};
    OrtamDegiskeni lc_messages_{"LC_MESSAGES", nullptr};
    OrtamDegiskeni lang_;
};

TEST_F(DilTest, TurkishCurrentTranslatesNothing) {
    constexpr std::string_view ayarlar = "Ayarlar";
    EXPECT_EQ(cevir(ayarlar).data(), ayarlar.data());
    EXPECT_EQ(cevir_ileti("Bağlantı koptu: zaman aşımı"), "Bağlantı koptu: zaman aşımı");
    EXPECT_EQ(bicimle("Kuyruk: {} öğe", {"3"}), "Kuyruk: 3 öğe");
    EXPECT_EQ(etkin_sozluk(), nullptr);
    EXPECT_EQ(ETKIN_DIL.load(), 0);
}

TEST_F(DilTest, TellingRowsInEnglishGermanAndArabic) {
    struct Satir {
        std::string_view kod, anahtar, ceviri;
    };
    const Satir satirlar[] = {
        {"en", "Bağlantı koptu: {}", "Connection lost: {}"},
        {"en", "Sistem dili ({})", "System language ({})"},
        {"en", "Kuyruk: {} öğe", "Queue: {} item(s)"},
        {"en", "Ayarlar", "Settings"},
        {"de", "Bağlantı koptu: {}", "Verbindung unterbrochen: {}"},
        {"de", "Sistem dili ({})", "Systemsprache ({})"},
        {"de", "Kuyruk: {} öğe", "Warteschlange: {} Element(e)"},
        {"de", "Ayarlar", "Einstellungen"},
        {"ar", "Bağlantı koptu: {}", "انقطع الاتصال: {}"},
        {"ar", "Sistem dili ({})", "لغة النظام ({})"},
        {"ar", "Kuyruk: {} öğe", "قائمة الانتظار: {} عنصر"},
        {"ar", "Ayarlar", "الإعدادات"},
    };
    for (const Satir& s : satirlar) {
        dil_sec(s.kod);
        EXPECT_EQ(cevir(s.anahtar), s.ceviri) << s.kod << ": " << s.anahtar;
    }
}

TEST_F(DilTest, EnglishLookupsAndWholeMessages) {
    dil_sec("en");
    EXPECT_EQ(cevir("Ayarlar"), "Settings");
    constexpr std::string_view bilinmeyen = "Böyle bir metin yok";
    EXPECT_EQ(cevir(bilinmeyen).data(), bilinmeyen.data());
    EXPECT_EQ(cevir("ayarlar"), "ayarlar");    // exact bytes, no case folding
    EXPECT_EQ(cevir(" Ayarlar"), " Ayarlar");  // and no trimming

    EXPECT_EQ(cevir_ileti("Ayarlar"), "Settings");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu: zaman aşımı"), "Connection lost: zaman aşımı");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu: a: b: c"), "Connection lost: a: b: c");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu: "), "Connection lost: ");
    EXPECT_EQ(cevir_ileti("Böyle bir önek: izin yok"), "Böyle bir önek: izin yok");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu:zaman aşımı"), "Bağlantı koptu:zaman aşımı");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu"), "Bağlantı koptu");
}

TEST_F(DilTest, ArabicMessagesAndArgumentsInDisplayOrder) {
    dil_sec("ar");
    EXPECT_EQ(bicimle("جهاز معروف: {} ({})", {"PC-7", "123 456 789"}), "جهاز معروف: 7-CP (987 654 321)");
    EXPECT_EQ(bicimle("{} ({})", {"PC-7", "123 456 789"}), "PC-7 (123 456 789)");
    // An argument that has right-to-left letters is reordered by runs, not reversed.
    EXPECT_EQ(bicimle("ملف: {}", {"تقرير v2"}), "ملف: تقرير 2v");
    EXPECT_EQ(cevir_ileti("Bağlantı koptu: PC-7"), "انقطع الاتصال: 7-CP");
    EXPECT_TRUE(sagdan_sola_mi());
}

TEST(YerTutuculariDoldur, FillsSequentialAndIndexedPlaceholders) {
    struct Durum {
        std::string_view kalip;
        std::vector<std::string_view> argumanlar;
        std::string_view beklenen;
    };
    const Durum durumlar[] = {
        {"{} + {} = {}", {"1", "2"}, "1 + 2 = "},
        {"{}", {"a", "b"}, "a"},
        {"{}-{}", {"{}", "x"}, "{}-x"},  // inserted text is not scanned again
        {"yok", {"a"}, "yok"},
        {"", {}, ""},
        {"{1} {0} {0}", {"a", "b"}, "b a a"},
        {"{0}{1}", {"{1}", "x"}, "xx"},  // earlier insertions are scanned by later indices
        {"{0} {1} {}", {"a"}, "a {1} {}"},
        {"{0}", {"{0}{0}"}, "{0}{0}"},
    };
    for (const Durum& d : durumlar) {
        EXPECT_EQ(yer_tutuculari_doldur(d.kalip, d.argumanlar), d.beklenen) << d.kalip;
    }
}

TEST(GorselSira, ReversesAsciiRunsOnlyInRightToLeftText) {
    struct Durum {
        std::string_view metin, beklenen;
    };
    const Durum durumlar[] = {
        {"مرحبا abc-12 x", "مرحبا x 21-cba"},
        {"الملف report_v2.pdf جاهز", "الملف fdp.2v_troper جاهز"},
        {"ج v2.5-beta:7!", "ج 7:ateb-5.2v!"},
        {"ج 12:30 (ok)", "ج 03:21 (ko)"},
        {"ج abc- ", "ج cba- "},  // trailing joiners are not part of the run
        {"ج Привет ab é1", "ج Привет ba é1"},
        {"ج ١٢٣ 45", "ج ١٢٣ 54"},
        {"plain abc-12 x", "plain abc-12 x"},
        {"", ""},
    };
    for (const Durum& d : durumlar) {
        EXPECT_EQ(gorsel_sira(d.metin), d.beklenen) << d.metin;
    }
    // Bytes that are not UTF-8 are kept as they are.
    EXPECT_EQ(gorsel_sira("ج \xff ab"), "ج \xff ba");
}

TEST(DilSirasi, MapsCodesAndLocaleNames) {
    struct Durum {
        std::string_view kod;
        std::uint8_t sira;
    };
    const Durum durumlar[] = {
        {"", 0},
        {"   ", 0},
        {"tr-TR", 0},
        {"EN_us.UTF-8", 1},
        {"ara-SA", 8},
        {"Per", 9},
        {"uz-Latn-UZ", 12},
        {"zh-CN", 1},
        {"english", 1},
        {"x", 1},
        {"de@euro", 2},
        {"fa_IR.UTF-8", 9},
        {"ky KG", 13},
        {"\u3000ru\u00a0", 7},
        {"-tr", 1},
        {"tur", 0},
        {"eng", 1},
        {"ger", 2},
        {"deu", 2},
        {"fre", 3},
        {"fra", 3},
        {"spa", 4},
        {"ita", 5},
        {"por", 6},
        {"rus", 7},
        {"fas", 9},
        {"pes", 9},
        {"prs", 9},
        {"dar", 9},
        {"aze", 10},
        {"azb", 10},
        {"kaz", 11},
        {"uzb", 12},
        {"kir", 13},
        {"kgz", 13},
        {"tuk", 14},
        {"tkm", 14},
        {"jpn", 1},
        {"C", 1},
        {"\xff", 1},
    };
    for (const Durum& d : durumlar) {
        EXPECT_EQ(dil_sirasi(d.kod), d.sira) << d.kod;
    }
    for (std::size_t i = 0; i < DILLER.size(); ++i) {
        EXPECT_EQ(dil_sirasi(DILLER[i].kod), i) << DILLER[i].kod;
    }
}

TEST_F(DilTest, CurrentLanguageProperties) {
    struct Durum {
        std::string_view kod, aile;
        bool sagdan_sola;
    };
    const Durum durumlar[] = {
        {"tr", "latin", false}, {"en", "latin", false}, {"de", "latin", false}, {"fr", "latin", false},
        {"es", "latin", false}, {"it", "latin", false}, {"pt", "latin", false}, {"ru", "kiril", false},
        {"ar", "arap", true},   {"fa", "arap", true},   {"az", "latin", false}, {"kk", "kiril", false},
        {"uz", "latin", false}, {"ky", "kiril", false}, {"tk", "latin", false},
    };
    for (const Durum& d : durumlar) {
        dil_sec(d.kod);
        EXPECT_EQ(dil_kodu(), d.kod);
        EXPECT_EQ(DILLER[ETKIN_DIL.load()].kod, d.kod);
        EXPECT_EQ(yazi_ailesi(), d.aile) << d.kod;
        EXPECT_EQ(sagdan_sola_mi(), d.sagdan_sola) << d.kod;
    }
    EXPECT_EQ(dil_adi("pt-BR"), "Português");
    EXPECT_EQ(dil_adi("xx"), "English");
}

TEST(OrtamYereli, TakesFirstNonEmptyVariable) {
    EXPECT_EQ(ortam_yereli(nullptr, nullptr, nullptr), "");
    EXPECT_EQ(ortam_yereli("", "", ""), "");
    EXPECT_EQ(ortam_yereli("fr_FR.UTF-8", "de_DE", "en_US"), "fr_FR.UTF-8");
    EXPECT_EQ(ortam_yereli("", "de_DE", "en_US"), "de_DE");
    EXPECT_EQ(ortam_yereli(nullptr, nullptr, "en_US"), "en_US");
    EXPECT_EQ(ortam_yereli(nullptr, nullptr, "tr\xff"), "tr\uFFFD");
}

TEST_F(DilTest, BlankCodeChoosesTheSystemLocale) {
    struct Durum {
        const char* lang;
        std::string_view kod;
    };
    const Durum durumlar[] = {{"tr_TR.UTF-8", "tr"}, {"en_US.UTF-8", "en"}, {"ja_JP.UTF-8", "en"}, {nullptr, "tr"}};
    for (const Durum& d : durumlar) {
        const Yerel yerel(d.lang);
        dil_sec("de");
        dil_sec(" \t");
        EXPECT_EQ(dil_kodu(), d.kod) << (d.lang ? d.lang : "(unset)");
    }
    const Yerel yerel("en_US.UTF-8");
    const OrtamDegiskeni lc_all("LC_ALL", "ar_SA.UTF-8");
    EXPECT_EQ(sistem_yereli(), "ar_SA.UTF-8");
    dil_sec("");
    EXPECT_EQ(dil_kodu(), "ar");
}

TEST_F(DilTest, PickerLabels) {
    const Yerel yerel("en_US.UTF-8");
    dil_sec("en");
    EXPECT_EQ(dil_secim_etiketi(""), "System language (English)");
    EXPECT_EQ(dil_secim_etiketi("fa"), "فارسی");
    EXPECT_EQ(dil_secim_etiketi("de-AT"), "Deutsch");
    dil_sec("tr");
    EXPECT_EQ(dil_secim_etiketi(""), "Sistem dili (English)");
    dil_sec("ar");
    EXPECT_EQ(dil_secim_etiketi("fa"), "فارسی");  // a language's own name is never converted
}

TEST(SozlukKur, LaxRulesOfTheDictionaryBuild) {
    const Sozluk iki_kez = sozluk_kur(R"({"a": "ilk", "b": "x", "a": "son"})", false);
    ASSERT_EQ(iki_kez.size(), 2u);
    EXPECT_EQ(iki_kez.at("a"), "son");

    EXPECT_EQ(sozluk_kur("{\"a\": \"b\"}  \n", false).size(), 1u);
    for (const std::string_view bozuk :
         {"", "{", "[]", "\"metin\"", R"({"a": 1})", R"({"a": "b", "c": null})", R"({"a": "b"} x)", R"({"a": "b"}{})",
          "{\"a\": \"\xff\"}", R"({"a": {"b": "c"}})"}) {
        EXPECT_TRUE(sozluk_kur(bozuk, false).empty()) << bozuk;
    }
}

TEST(SozlukKur, RightToLeftValuesAreStoredInDisplayOrder) {
    const Sozluk sozluk = sozluk_kur(R"({"Dosya: {}": "الملف report_v2.pdf: {}", "Tamam": "OK"})", true);
    EXPECT_EQ(sozluk.at("Dosya: {}"), "الملف fdp.2v_troper: {}");
    EXPECT_EQ(sozluk.at("Tamam"), "OK");  // no right-to-left letter, unchanged
}

}  // namespace
}  // namespace norvale::dil
