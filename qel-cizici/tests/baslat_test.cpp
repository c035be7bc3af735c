// The start's choice: which renderers a window run tries, from the
// environment and the files earlier starts left (real files in the library
// directory under a temporary APPDATA), what it logs and leaves behind, and
// the way its attempts end. The relaunch runs in the driver (dusme_test).
#include "qel-cizici/baslat.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "qel-cizici/sonda.hpp"
#include "qel-cizici/tests/log_lines.hpp"
#include "tests/support/temp_dir.hpp"

namespace qel_cizici {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::optional<std::string> content(const fs::path& path) {
    if (!fs::exists(path)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    return std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, std::string_view text, std::chrono::seconds age = 0s) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    const auto when = std::chrono::system_clock::now() - age;
    const auto s = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
    const std::array<timespec, 2> times{timespec{s, 0}, timespec{s, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times.data(), 0), 0);
}

constexpr auto days = [](int n) { return std::chrono::seconds(n * 86'400); };

TEST(DenemeListesi, FromTheEnvironmentTheMarkerAndThePreference) {
    using enum Cizici;
    struct Case {
        std::optional<std::string> env;  // QEL_CIZICI
        bool kalici;
        std::optional<std::string> marker;
        std::optional<std::string> preference;
        std::chrono::seconds preference_age;
        std::vector<Cizici> expected;
        bool marker_left;
        std::optional<std::string> preference_left;
        std::string logged;  // a line the choice logs, "" for none
    };
    for (const auto& c : std::vector<Case>{
             {std::nullopt, true, std::nullopt, std::nullopt, 0s, {Gpu, OpenGl, Yazilim}, false, std::nullopt, ""},
             // Forced: the files are neither read nor changed.
             {"opengl",
              true,
              "OpenGl",
              "Yazilim",
              0s,
              {OpenGl, Yazilim},
              true,
              "Yazilim",
              "info: Çizici ortam değişkeniyle seçildi: OpenGL"},
             {"gpu",
              true,
              std::nullopt,
              std::nullopt,
              0s,
              {Gpu, Yazilim},
              false,
              std::nullopt,
              "info: Çizici ortam değişkeniyle seçildi: GPU (Vulkan)"},
             {" YAZILIM\t",
              true,
              std::nullopt,
              std::nullopt,
              0s,
              {Yazilim},
              false,
              std::nullopt,
              "info: Çizici ortam değişkeniyle seçildi: yazılım çizicisi (CPU)"},
             // A word that names nothing: warned, then the usual rules.
             {"metal",
              true,
              std::nullopt,
              "OpenGl",
              0s,
              {OpenGl, Yazilim},
              false,
              "OpenGl",
              "warn: QEL_CIZICI=metal bu sistemde geçerli değil; olağan sıra kullanılacak"},
             {"\xff", true, std::nullopt, std::nullopt, 0s, {Gpu, OpenGl, Yazilim}, false, std::nullopt, ""},
             // A start that crashed in OpenGL moves on to software for good.
             {std::nullopt,
              true,
              "OpenGl",
              std::nullopt,
              0s,
              {Yazilim},
              false,
              "Yazilim",
              "warn: Önceki açılış OpenGL başlatılırken yarıda kaldı (süreç çökmüş olabilir); bundan sonra yazılım "
              "çizicisi (CPU) kullanılacak."},
             {std::nullopt,
              true,
              "Gpu",
              "Gpu",
              0s,
              {OpenGl, Yazilim},
              false,
              "OpenGl",
              "warn: Önceki açılış GPU (Vulkan) başlatılırken yarıda kaldı"},
             // One that crashed in software gives the GPU another chance.
             {std::nullopt,
              true,
              "Yazilim",
              "Yazilim",
              0s,
              {Gpu, OpenGl, Yazilim},
              false,
              std::nullopt,
              "warn: Önceki açılış yazılım çizicisi (CPU) ile yarıda kaldı; çizici tercihi sıfırlanıyor."},
             {std::nullopt,
              true,
              "bozuk",
              "OpenGl",
              0s,
              {OpenGl, Yazilim},
              false,
              "OpenGl",
              "info: Kalıcı çizici tercihi: OpenGL ("},
             {std::nullopt, true, "\xff", std::nullopt, 0s, {Gpu, OpenGl, Yazilim}, true, std::nullopt, ""},
             // The preference: fresh for 30 days, then dropped.
             {std::nullopt,
              true,
              std::nullopt,
              "OpenGl",
              days(29),
              {OpenGl, Yazilim},
              false,
              "OpenGl",
              "info: Kalıcı çizici tercihi: OpenGL ("},
             {std::nullopt,
              true,
              std::nullopt,
              "OpenGl",
              days(31),
              {Gpu, OpenGl, Yazilim},
              false,
              std::nullopt,
              "info: Çizici tercihi 30 günden eski; GPU yeniden denenecek."},
             {std::nullopt, true, std::nullopt, "Gpu", 0s, {Gpu, OpenGl, Yazilim}, false, "Gpu", ""},
             // Not `kalici`: the marker stays unread, the preference still counts, silently.
             {std::nullopt, false, "OpenGl", "Yazilim", 0s, {Yazilim}, true, "Yazilim", ""},
             {std::nullopt, false, "OpenGl", std::nullopt, 0s, {Gpu, OpenGl, Yazilim}, true, std::nullopt, ""},
         }) {
        norvale::testing::TempDir appdata("qel-secim");
        ::setenv("APPDATA", appdata.path().c_str(), 1);
        if (c.env) {
            ::setenv("QEL_CIZICI", c.env->c_str(), 1);
        } else {
            ::unsetenv("QEL_CIZICI");
        }
        PencereAyarlari pencere;
        pencere.baslik = "Deneme";
        pencere.kalici = c.kalici;
        const auto paths = isaret_yollari(pencere);
        ASSERT_EQ(paths.deneme.parent_path(), appdata.path() / "Deneme");
        if (c.marker) put(paths.deneme, *c.marker);
        if (c.preference) put(paths.tercih, *c.preference, c.preference_age);
        const std::string row = c.env.value_or("-") + " " + c.marker.value_or("-") + " " + c.preference.value_or("-");
        (void)testing::log_lines().take();

        EXPECT_EQ(deneme_listesini_kur(pencere), c.expected) << row;
        EXPECT_EQ(fs::exists(paths.deneme), c.marker_left) << row;
        EXPECT_EQ(content(paths.tercih), c.preference_left) << row;
        EXPECT_EQ(yoklamalar_atlanir(), c.env.has_value()) << row;
        const std::string lines = testing::log_lines().take();
        if (c.logged.empty()) {
            EXPECT_EQ(lines, "") << row;
        } else {
            const auto colon = c.logged.find(": ");
            const std::string line = c.logged.substr(0, colon) + " qel_cizici::secim" + c.logged.substr(colon);
            EXPECT_NE(lines.find(line), std::string::npos) << row << "\n" << lines;
        }
    }
    ::unsetenv("QEL_CIZICI");
    ::unsetenv("APPDATA");
}

TEST(DusmeAyarlari, TheFirstWindowRunSetsThemForTheProcess) {
    norvale::testing::TempDir appdata("qel-dusme");
    ::setenv("APPDATA", appdata.path().c_str(), 1);
    PencereAyarlari overlay;
    overlay.baslik = "Kaplama";
    overlay.kalici = false;
    dusme_ayarlarini_hazirla(overlay);
    PencereAyarlari main_window;
    main_window.baslik = "Ana";
    dusme_ayarlarini_hazirla(main_window);
    const auto set = dusme_ayarlari();
    ASSERT_TRUE(set);
    EXPECT_EQ(set->dizin, appdata.path() / "Kaplama");
    EXPECT_FALSE(set->kalici);
    ::unsetenv("APPDATA");
}

// The probe step: skipped while QEL_CIZICI is present, else its outcome is
// logged and a refusal kept as a reason.
TEST(Yoklama, SkippedWhileForcedElseLoggedAndARefusalKept) {
    norvale::testing::TempDir empty("qel-icd");
    ::setenv("VK_ICD_FILENAMES", (empty.path() / "yok.json").c_str(), 1);
    (void)testing::log_lines().take();
    Denemeler denemeler;
    ::setenv("QEL_CIZICI", "bozuk", 1);
    EXPECT_TRUE(yoklamadan_gecti(denemeler, Cizici::Gpu));
    EXPECT_EQ(testing::log_lines().take(), "");
    ::unsetenv("QEL_CIZICI");
    EXPECT_FALSE(yoklamadan_gecti(denemeler, Cizici::Gpu));
    EXPECT_EQ(denemeler.sebepler, std::vector<std::string>{"GPU (Vulkan): " + std::string(bagdastirici_yok)});
    EXPECT_EQ(testing::log_lines().take(),
              "warn qel_cizici::secim: GPU (Vulkan) kullanılamıyor: " + std::string(bagdastirici_yok) + "\n");

    ::setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    EXPECT_TRUE(yoklamadan_gecti(denemeler, Cizici::Gpu));
    EXPECT_EQ(denemeler.sebepler.size(), 1u);
    const std::string passed = testing::log_lines().take();
    EXPECT_TRUE(passed.starts_with("info qel_cizici::sonda: Vulkan yoklaması: llvmpipe (")) << passed;
    ::unsetenv("VK_ICD_FILENAMES");
}

TEST(Denemeler, ProbeRefusalsFailedStartsAndTheEnd) {
    // Both GPU entries refused by their probes: software here, and the
    // refusal names every reason.
    Denemeler refused;
    EXPECT_EQ(yoklama_reddi(refused, Cizici::Gpu, bagdastirici_yok),
              (GunlukSatiri{norvale::log::Level::warn,
                            "GPU (Vulkan) kullanılamıyor: DirectX 12 / Vulkan / OpenGL bağdaştırıcısı bulunamadı"}));
    (void)yoklama_reddi(refused, Cizici::OpenGl, "OpenGL yoklaması 8 sn içinde yanıt vermedi");
    EXPECT_FALSE(yeniden_baslatilmali(refused));
    EXPECT_EQ(yazilim_baslatilamadi_hatasi(refused),
              "Grafik arayüz başlatılamadı.\n\nGPU (Vulkan): DirectX 12 / Vulkan / OpenGL bağdaştırıcısı bulunamadı\n"
              "OpenGL: OpenGL yoklaması 8 sn içinde yanıt vermedi\n\nYazılım çizicisini zorlamak için "
              "QEL_CIZICI=yazilim ortam değişkenini ayarlayın.");

    // A run that fails before the application exists moves on and, at the
    // software entry, relaunches.
    Denemeler failed;
    const auto before =
        calisma_karari(failed, Cizici::Gpu, "deneme: GPU çizicisi hatası (QEL_CIZICI_DENEME_HATA)", true);
    EXPECT_EQ(before.sonu, CalismaSonu::sonraki);
    EXPECT_EQ(before.satir->metin, "GPU (Vulkan) başlatılamadı: deneme: GPU çizicisi hatası (QEL_CIZICI_DENEME_HATA)");
    (void)calisma_karari(failed, Cizici::OpenGl, "bağlam yok", true);
    EXPECT_TRUE(yeniden_baslatilmali(failed));
    EXPECT_EQ(yeniden_baslatma_uyarisi(failed),
              "GPU çizicileri açılamadı (GPU (Vulkan): deneme: GPU çizicisi hatası (QEL_CIZICI_DENEME_HATA); OpenGL: "
              "bağlam yok); yazılım çizicisiyle yeniden başlatılıyor.");
    EXPECT_EQ(yeniden_baslatilamadi_hatasi(failed, "exec yok"),
              "Grafik arayüz başlatılamadı ve program yazılım çizicisiyle yeniden başlatılamadı: exec yok\n\n"
              "GPU (Vulkan): deneme: GPU çizicisi hatası (QEL_CIZICI_DENEME_HATA)\nOpenGL: bağlam yok");

    // After the application was built a failure ends the call; a clean
    // return is the success.
    Denemeler built;
    const auto after = calisma_karari(built, Cizici::OpenGl, "bağlam sıfırlandı", false);
    EXPECT_EQ(after.sonu, CalismaSonu::hata);
    EXPECT_EQ(after.hata, "Grafik arayüz hatası: bağlam sıfırlandı");
    EXPECT_FALSE(yeniden_baslatilmali(built));
    const auto ran = calisma_karari(built, Cizici::OpenGl, std::nullopt, false);
    EXPECT_EQ(ran.sonu, CalismaSonu::basari);
    EXPECT_FALSE(ran.satir);
}

}  // namespace
}  // namespace qel_cizici
