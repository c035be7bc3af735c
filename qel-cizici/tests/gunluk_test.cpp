// The library's log line and filter, and the relaunch variables read at
// start; the start itself runs in the driver (dusme_test.cpp).
#include "qel-cizici/gunluk.hpp"

#include <gtest/gtest.h>

namespace qel_cizici {
namespace {

using norvale::log::Level;
using namespace std::chrono;

TEST(GunlukSatiri, UtcSecondsThenTheLevelInFiveColumns) {
    const auto at = sys_days{year{2026} / January / 5} + 7h + 8min + 9s + 999ms;
    struct Case {
        sys_time<milliseconds> when;
        Level level;
        std::string expected;
    };
    for (const auto& c : {
             Case{at, Level::info, "2026-01-05 07:08:09Z INFO  qel_cizici::secim: x\n"},
             Case{at, Level::warn, "2026-01-05 07:08:09Z WARN  qel_cizici::secim: x\n"},
             Case{at, Level::error, "2026-01-05 07:08:09Z ERROR qel_cizici::secim: x\n"},
             Case{sys_days{year{1969} / December / 31} + 23h, Level::info,
                  "1970-01-01 00:00:00Z INFO  qel_cizici::secim: x\n"},
         }) {
        EXPECT_EQ(gunluk_satiri(c.when, c.level, "qel_cizici::secim: x"), c.expected);
    }
}

TEST(GunlukSatiri, InformationOnlyFromTheLibraryAndTheRasterizer) {
    struct Case {
        Level level;
        std::string_view target;
        bool written;
    };
    for (const auto& c : {
             Case{Level::info, "qel_cizici::secim", true},
             Case{Level::info, "ui_yazilim", true},
             Case{Level::info, "ui_yazilim::mesh", true},
             Case{Level::info, "sdl", false},
             Case{Level::warn, "sdl", true},
             Case{Level::error, "imgui_opengl", true},
             Case{Level::debug, "qel_cizici::secim", false},
             Case{Level::trace, "qel_cizici::dusme", false},
         }) {
        EXPECT_EQ(gunluk_kaydi_yazilir(c.level, c.target), c.written) << c.target;
    }
}

TEST(YenidenBaslatma, ParentIdAndCrashNotice) {
    EXPECT_EQ(ebeveyn_kimligi_coz("+1234"), 1234u);
    EXPECT_EQ(ebeveyn_kimligi_coz("4294967295"), 4294967295u);
    for (const std::string_view bad : {"-5", "abc", "", "+", "4294967296", "12 ", "0x10", "++1"}) {
        EXPECT_EQ(ebeveyn_kimligi_coz(bad), std::nullopt) << bad;
    }

    struct Case {
        std::string_view dusme;
        std::optional<std::string_view> cizici;
        std::string dusen, simdiki, sebep;
    };
    for (const auto& c : {
             Case{"Gpu", "OpenGl", "GPU (Vulkan)", "OpenGL", "bildirilmedi"},
             Case{"OpenGl aygıt kayboldu  iki", std::nullopt, "OpenGL", "başka bir çizici", "aygıt kayboldu  iki"},
             Case{"bilinmez sebep", "metal", "GPU çizicisi", "başka bir çizici", "sebep"},
             Case{"Gpu ", "Yazilim", "GPU (Vulkan)", "yazılım çizicisi (CPU)", ""},
         }) {
        const auto got = dusme_bildirimi_coz(c.dusme, c.cizici);
        EXPECT_EQ(got.dusen, c.dusen) << c.dusme;
        EXPECT_EQ(got.simdiki, c.simdiki) << c.dusme;
        EXPECT_EQ(got.sebep, c.sebep) << c.dusme;
    }
}

TEST(Kutular, BeforeTheStartTheyAreTitledUygulamaWithoutDetails) {
    EXPECT_EQ(uygulama_adi(), "Uygulama");
    EXPECT_EQ(ayrinti_metni(), "");
    EXPECT_EQ(gunluk_dosyasi_yolu(), std::nullopt);
}

}  // namespace
}  // namespace qel_cizici
