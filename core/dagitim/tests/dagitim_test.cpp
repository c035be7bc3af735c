// The deployment record read strictly, its digest, and the rule that applies
// it to the settings with its report lines.
#include "core/dagitim/dagitim.hpp"

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "base/files.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"

namespace norvale::dagitim {
namespace {

using config::Config;
using config::SessionPerms;

constexpr std::string_view upper_digest = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";

TEST(DagitimReader, RefusesTheWholeFileWithTheReadersText) {
    struct Case {
        std::string_view text;
        std::string error;
    };
    const Case cases[] = {
        {R"({"dogrudan_port": 70000})", "dogrudan_port: integer out of range 0..65535 near line 1, column 25"},
        {R"({"oturum_gunlugu_gun": 4294967296})",
         "oturum_gunlugu_gun: integer out of range 0..4294967295 near line 1, column 35"},
        {R"({"oturum_gunlugu_gun": -1})",
         "oturum_gunlugu_gun: integer out of range 0..4294967295 near line 1, column 27"},
        {R"({"dogrudan_port": 80.5})", "dogrudan_port: fraction or exponent in an integer near line 1, column 24"},
        {R"({"gelen_baglanti": "evet"})",
         "gelen_baglanti: invalid type: a string, expected a boolean near line 1, column 26"},
        {R"({"sunucu": "a", "sunucu": "b"})", "duplicate field `sunucu` near line 1, column 25"},
        {R"({"sunucu": "a", "Sunucu": "b"})",
         "unknown field `Sunucu`, expected `_aciklama` or `sunucu` or `sunucu_anahtari` or `sunucu_parmak_izi` or "
         "`parola` or `parola_ozeti` or `cihaz_adi` or `dil` or `gelen_baglanti` or `onay_ile_baglanti` or "
         "`yalniz_bilinen_cihazlar` or `kurum_destegi` or `pano_esitleme` or `izinler_onay` or `izinler_gozetimsiz` "
         "or `izinler_gozetimsiz_kume` or `dosya_koklari` or `oturum_gunlugu` or `oturum_gunlugu_gun` or "
         "`dogrudan_dinle` or `dogrudan_port` or `hizmet_kur` near line 1, column 25"},
        {R"({"izinler_onay": [true, false]})",
         "izinler_onay: invalid length 2, expected struct SessionPerms with 8 elements near line 1, column 31"},
        {R"({"dosya_koklari": ["/srv", 1]})",
         "dosya_koklari[1]: invalid type: a number, expected a string near line 1, column 30"},
        {"[]", "invalid type: an array, expected an object near line 1, column 3"},
    };
    for (const auto& c : cases) {
        const auto read = dagitim_from_json(c.text);
        EXPECT_EQ(read ? std::string("(read)") : read.error().full_text(), c.error) << c.text;
    }
}

TEST(DagitimReader, NullIsAbsentAndPermissionSetsReadAsTheSettingsDo) {
    const auto read = dagitim_from_json(R"({"sunucu": null, "dogrudan_port": 0, "hizmet_kur": null,
        "izinler_onay": [true, true, false, false, false, false, false, true],
        "izinler_gozetimsiz_kume": {"view": false, "input": true, "clipboard": false, "file_send": false,
                                    "file_browse": true, "audio_out": false, "audio_in": false, "restart": false}})");
    ASSERT_TRUE(read.has_value()) << read.error().full_text();
    EXPECT_FALSE(read->sunucu.has_value());
    EXPECT_FALSE(read->hizmet_kur.has_value());
    EXPECT_EQ(read->dogrudan_port, std::optional<std::uint16_t>(0));
    EXPECT_EQ(read->izinler_onay, (SessionPerms{true, true, false, false, false, false, false, true}));
    EXPECT_EQ(read->izinler_gozetimsiz_kume, (SessionPerms{false, true, false, false, true, false, false, false}));
}

// The help text of --sessiz-kurulum points to this sample: it must stay a file
// the reader takes and that applies.
TEST(DagitimReader, TheShippedSampleReadsAndApplies) {
    const auto bytes =
        files::read_file(std::filesystem::path(NORVALE_SOURCE_DIR) / "packaging/norvale-kurulum.ornek.json");
    ASSERT_TRUE(bytes && *bytes);
    const auto read = dagitim_from_json(**bytes);
    ASSERT_TRUE(read.has_value()) << read.error().full_text();
    Config settings;
    const auto lines = dagitimi_uygula(*read, settings);
    EXPECT_FALSE(lines.empty());
    EXPECT_EQ(settings.server, "norvale.kurum.example");
}

TEST(DagitimDigest, FirstSixteenHexDigitsOfTheSha256) {
    // SHA-256("") = e3b0c44298fc1c149afbf4c8996fb924...; SHA-256("{}") = 44136fa355b3678a...
    EXPECT_EQ(dagitim_ozeti(""), "e3b0c44298fc1c14");
    EXPECT_EQ(dagitim_ozeti("{}"), "44136fa355b3678a");
    EXPECT_NE(dagitim_ozeti("{} "), dagitim_ozeti("{}"));
}

class DagitimApply : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("COMPUTERNAME", "PC07", 1); }
    void TearDown() override {
        ::unsetenv("COMPUTERNAME");
        dil::dil_sec("tr");
    }
};

TEST_F(DagitimApply, EachKeyChangesItsSettingAndReportsOneLine) {
    struct Case {
        std::string file;
        std::function<void(Config&)> before;  // the settings the file meets, from the defaults
        std::function<void(Config&)> after;   // what the file changes in them
        std::vector<std::string> lines;
    };
    const auto nothing = [](Config&) {};
    const Case cases[] = {
        {"{}", nothing, nothing, {}},
        {R"({"_aciklama": "Bilgi İşlem", "hizmet_kur": true})", nothing, nothing, {}},
        // A server the settings already hold stays; key and fingerprint still apply.
        {R"({"sunucu": "x.example", "sunucu_anahtari": "k", "sunucu_parmak_izi": "ab:cd"})",
         [](Config& c) { c.server = "y.example"; },
         [](Config& c) {
             c.server_key = "k";
             c.server_fingerprint = "ab:cd";
         },
         {"sunucu: derlemeye gömülü sunucu kullanılıyor, dosyadaki değer yok sayıldı",
          "sunucu erişim anahtarı ayarlandı", "sunucu parmak izi ayarlandı"}},
        {R"({"sunucu": " x.example "})",
         [](Config& c) { c.server = " \t"; },
         [](Config& c) { c.server = " x.example "; },
         {"sunucu:  x.example "}},
        {R"({"sunucu": "x.example"})", [](Config& c) { c.server = "x.example"; }, nothing, {"sunucu: x.example"}},
        {R"({"parola": " 12345 "})", nothing, nothing, {"parola en az 6 karakter olmalı, yok sayıldı"}},
        {R"({"parola": "şifreğ"})",
         nothing,
         [](Config& c) { c.permanent_password_key = config::password_key("şifreğ"); },
         {"kalıcı parola ayarlandı"}},
        // A malformed digest wins over the password beside it, and neither applies.
        {R"({"parola": "123456", "parola_ozeti": "abc"})",
         nothing,
         nothing,
         {"parola özeti geçersiz (64 haneli onaltılık olmalı), yok sayıldı"}},
        {std::string(R"({"parola": "123456", "parola_ozeti": " )") + std::string(upper_digest) + " \"}",
         nothing,
         [](Config& c) {
             c.permanent_password_key = "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789";
         },
         {"kalıcı parola özeti ayarlandı"}},
        {std::string(R"({"parola_ozeti": ")") + std::string(upper_digest.substr(1)) + "\"}",
         nothing,
         nothing,
         {"parola özeti geçersiz (64 haneli onaltılık olmalı), yok sayıldı"}},
        {std::string(R"({"parola_ozeti": ")") + std::string(upper_digest) + "0\"}",
         nothing,
         nothing,
         {"parola özeti geçersiz (64 haneli onaltılık olmalı), yok sayıldı"}},
        {std::string(R"({"parola_ozeti": "g)") + std::string(upper_digest.substr(1)) + "\"}",
         nothing,
         nothing,
         {"parola özeti geçersiz (64 haneli onaltılık olmalı), yok sayıldı"}},
        {R"({"cihaz_adi": "Lab-{makine}/{makine}"})",
         nothing,
         [](Config& c) { c.display_name = "Lab-PC07/PC07"; },
         {"cihaz adı: Lab-PC07/PC07"}},
        {R"({"cihaz_adi": " \t "})", nothing, nothing, {}},
        {R"({"dil": "de"})", nothing, [](Config& c) { c.language = "de"; }, {"arayüz dili: Deutsch"}},
        {R"({"gelen_baglanti": false, "onay_ile_baglanti": false, "yalniz_bilinen_cihazlar": true,
             "kurum_destegi": true, "pano_esitleme": false})",
         nothing,
         [](Config& c) {
             c.accept_incoming = false;
             c.allow_approval = false;
             c.only_known_devices = true;
             c.allow_org_support = true;
             c.clipboard_sync = false;
         },
         {"gelen bağlantı: kapalı", "onayla bağlanma: kapalı", "yalnız bilinen cihazlar: açık", "kurum desteği: açık",
          "pano eşitleme: kapalı"}},
        // Viewing is always on, whatever the file says.
        {R"({"izinler_onay": {"view": false, "input": true, "clipboard": false, "file_send": false,
             "file_browse": false, "audio_out": false, "audio_in": false, "restart": false}})",
         nothing,
         [](Config& c) { c.perms_approval = SessionPerms{true, true, false, false, false, false, false, false}; },
         {"onaylı bağlantı izinleri ayarlandı"}},
        {R"({"izinler_gozetimsiz": false})",
         nothing,
         [](Config& c) { c.perms_unattended = SessionPerms{true, false, false, false, false, false, false, false}; },
         {"gözetimsiz erişim izinleri: yalnız izleme"}},
        {R"({"izinler_gozetimsiz": true})",
         nothing,
         [](Config& c) { c.perms_unattended = SessionPerms{true, true, true, true, true, true, true, true}; },
         {"gözetimsiz erişim izinleri: tümü açık"}},
        {R"({"izinler_gozetimsiz": true, "izinler_gozetimsiz_kume": [false, false, false, false, true, false, false, false]})",
         nothing,
         [](Config& c) { c.perms_unattended = SessionPerms{true, false, false, false, true, false, false, false}; },
         {"gözetimsiz erişim izinleri ayarlandı"}},
        {R"({"dosya_koklari": []})",
         [](Config& c) { c.browse_roots = {"/srv"}; },
         [](Config& c) { c.browse_roots.clear(); },
         {"dosya tarayıcısı klasörleri: 0"}},
        {R"({"dosya_koklari": ["/srv/ortak", " /home "]})",
         [](Config& c) { c.browse_roots = {"/eski"}; },
         [](Config& c) {
             c.browse_roots = {"/srv/ortak", " /home "};
         },
         {"dosya tarayıcısı klasörleri: 2"}},
        {R"({"oturum_gunlugu": false, "oturum_gunlugu_gun": 4294967295, "dogrudan_dinle": false, "dogrudan_port": 65535})",
         nothing,
         [](Config& c) {
             c.session_log = false;
             c.session_log_days = 4294967295;
             c.direct_listen = false;
             c.direct_port = 65535;
         },
         {"oturum geçmişi: kapalı", "oturum geçmişi saklama: 4294967295 gün", "doğrudan bağlantı: kapalı",
          "doğrudan bağlantı portu: 65535"}},
        // All steps in their fixed order, whatever the file's order.
        {R"({"dogrudan_port": 1, "dil": "tr", "sunucu": "s", "gelen_baglanti": true, "cihaz_adi": "c"})",
         nothing,
         [](Config& c) {
             c.direct_port = 1;
             c.language = "tr";
             c.server = "s";
             c.display_name = "c";
         },
         {"sunucu: s", "cihaz adı: c", "arayüz dili: Türkçe", "gelen bağlantı: açık", "doğrudan bağlantı portu: 1"}},
    };
    for (const auto& c : cases) {
        const auto dagitim = dagitim_from_json(c.file);
        ASSERT_TRUE(dagitim.has_value()) << c.file << ": " << dagitim.error().full_text();
        Config settings = config::default_config();
        settings.permanent_password_key = "onceki";
        c.before(settings);
        Config expected = settings;
        c.after(expected);
        EXPECT_EQ(dagitimi_uygula(*dagitim, settings), c.lines) << c.file;
        EXPECT_EQ(settings, expected) << c.file;
    }
}

TEST_F(DagitimApply, LanguageSwitchesAtOnceAndNoLineShowsASecret) {
    const auto dagitim = dagitim_from_json(std::string(R"({"dil": "en", "sunucu_anahtari": "gizli-anahtar",
        "sunucu_parmak_izi": "gizli-iz", "parola": "gizli-parola", "parola_ozeti": ")") +
                                           std::string(upper_digest) + "\"}");
    ASSERT_TRUE(dagitim.has_value());
    Config settings;
    const auto lines = dagitimi_uygula(*dagitim, settings);
    EXPECT_EQ(dil::dil_kodu(), "en");
    EXPECT_EQ(lines.size(), 4u);
    for (const auto& line : lines) {
        for (const std::string_view secret : {"gizli", "ABCDEF", "abcdef"}) {
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
        }
    }
}

}  // namespace
}  // namespace norvale::dagitim
