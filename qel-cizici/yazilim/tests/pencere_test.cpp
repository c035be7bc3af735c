// The software window on the window loop, in this process under a private X
// server: what it shows when, the close the UI may cancel, skipped frames
// that keep the textures, the paste, the repaint requests and the saves.
// Minimising needs a window manager: those cases start openbox.
#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None) would take.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "qel-cizici/kopru/calistir.hpp"
#include "qel-cizici/kopru/dongu.hpp"
#include "qel-cizici/kopru/pencere.hpp"
#include "qel-cizici/yazilim/boyaci.hpp"
#include "qel-cizici/yazilim/ortala.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using ui_yazilim::Rgba;

constexpr int genislik = 160;
constexpr int yukseklik = 120;

// The one window of the process.
SDL_Window* tek_pencere() {
    for (std::uint32_t no = 1; no < 1000; ++no) {
        if (SDL_Window* pencere = SDL_GetWindowFromID(no)) return pencere;
    }
    return nullptr;
}

std::uint32_t x_penceresi(SDL_Window* pencere) {
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(pencere, &bilgi), SDL_TRUE);
    return static_cast<std::uint32_t>(bilgi.info.x11.window);
}

bool bayrakli(std::uint32_t bayrak) { return (SDL_GetWindowFlags(tek_pencere()) & bayrak) != 0; }

void cikis_iste() {
    SDL_Event olay{};
    olay.type = SDL_QUIT;
    SDL_PushEvent(&olay);
}

void komut(const std::string& program, std::vector<std::string> argumanlar) {
    const auto sonuc = norvale::testing::run_program(program, std::move(argumanlar));
    ASSERT_EQ(sonuc.status, 0) << program << ": " << sonuc.out << sonuc.err;
}

// What a test's application does each frame, and what the window did with it.
struct Senaryo {
    std::function<void(UiContext&, int kare)> her_kare;
    std::function<void(RawInput&)> girdi;
    int kareler = 0;
    std::vector<std::string> cagrilar;
    std::vector<Clock::time_point> kayitlar;
};

class Vekil final : public Uygulama {
public:
    explicit Vekil(Senaryo& senaryo) : senaryo_(senaryo) {}
    void update(UiContext& ui) override {
        if (senaryo_.her_kare) senaryo_.her_kare(ui, ++senaryo_.kareler);
    }
    void raw_input_hook(UiContext& /*ui*/, RawInput& input) override {
        if (senaryo_.girdi) senaryo_.girdi(input);
    }
    void save() override {
        senaryo_.cagrilar.emplace_back("save");
        senaryo_.kayitlar.push_back(Clock::now());
    }
    void on_exit() override { senaryo_.cagrilar.emplace_back("exit"); }

private:
    Senaryo& senaryo_;
};

PencereAyarlari test_penceresi() {
    PencereAyarlari pencere;
    pencere.baslik = "yazilim-penceresi";
    pencere.gorunum.inner_size = WindowSize{genislik, yukseklik};
    return pencere;
}

class YazilimPenceresi : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        sdl_goruntusune_hazirla();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override { SDL_Quit(); }

    // Runs the window until the scenario closes it; one that stalls is
    // closed after 20 s and fails.
    void calistir(Senaryo& senaryo, const PencereAyarlari& pencere = test_penceresi(),
                  BaslatmaDenemesi deneme = BaslatmaDenemesi(std::nullopt)) {
        std::atomic<bool> durdu{false};
        std::jthread bekci([&durdu](const std::stop_token& bitti) {
            const auto son = Clock::now() + 20s;
            while (!bitti.stop_requested() && Clock::now() < son) std::this_thread::sleep_for(20ms);
            if (bitti.stop_requested()) return;
            durdu = true;
            cikis_iste();
        });
        const auto sonuc = yazilim_penceresini_calistir(
            pencere, [&senaryo](UiContext&) { return std::make_unique<Vekil>(senaryo); }, std::move(deneme));
        bekci.request_stop();
        bekci.join();
        // What the last frame asked for stays out of the next run.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        ASSERT_TRUE(sonuc) << sonuc.error().full_text();
        ASSERT_FALSE(durdu) << "the window stalled after " << senaryo.kareler << " frames";
    }

    norvale::testing::XvfbServer xvfb;
};

// openbox on the test's server, ready once it answers as the window manager.
class PencereYoneticisi {
public:
    PencereYoneticisi() : openbox_("/usr/bin/openbox", {"--sm-disable"}) {
        const auto son = Clock::now() + 10s;
        while (Clock::now() < son) {
            if (norvale::testing::run_program("/usr/bin/wmctrl", {"-m"}).status == 0) return;
            std::this_thread::sleep_for(50ms);
        }
        ADD_FAILURE() << "openbox did not start";
    }

private:
    norvale::testing::ChildProgram openbox_;
};

TEST(Ortalama, TheOuterRectangleSitsInTheMiddleOfTheWholeMonitor) {
    struct Durum {
        Dikdortgen ekran;
        int genislik;
        int yukseklik;
        Konum beklenen;
    };
    for (const auto& [ekran, pencere_genisligi, pencere_yuksekligi, beklenen] : {
             Durum{{0, 0, 1920, 1080}, 240, 120, {840, 480}},
             Durum{{0, 0, 1921, 1081}, 240, 121, {840, 480}},        // halved as integers
             Durum{{1920, 200, 1280, 1024}, 640, 480, {2240, 472}},  // a second monitor
             Durum{{1920, 0, 1280, 1024}, 1300, 1100, {1920, 0}},    // larger than its monitor
         }) {
        EXPECT_EQ(ortadaki_konum(ekran, pencere_genisligi, pencere_yuksekligi), beklenen)
            << pencere_genisligi << "x" << pencere_yuksekligi;
    }
}

// The scheduler of the loop: a request asked during the latest pass or the
// one before still wants its frame, an older one was served already;
// several collapse to the earliest; nothing due means waiting for events.
TEST(KareZamanlayici, RepaintRequestsByTheirPassAndTime) {
    const auto simdi = Clock::now();
    for (const auto& [gecen, bekleniyor] : {std::pair{5U, true}, {6U, true}, {7U, false}}) {
        KareZamanlayici zamanlayici;
        zamanlayici.istek({5, simdi + 40ms}, gecen);
        EXPECT_EQ(zamanlayici.bekleme(simdi).has_value(), bekleniyor) << gecen;
        EXPECT_EQ(zamanlayici.al(simdi + 40ms), bekleniyor) << gecen;
    }
    KareZamanlayici zamanlayici;
    zamanlayici.istek({5, simdi + 90ms}, 5);
    zamanlayici.istek({5, simdi + 30ms}, 5);
    zamanlayici.istek({5, simdi + 60ms}, 5);
    EXPECT_EQ(zamanlayici.bekleme(simdi), 30ms);
    EXPECT_FALSE(zamanlayici.al(simdi + 29ms));
    EXPECT_TRUE(zamanlayici.al(simdi + 30ms));
    EXPECT_EQ(zamanlayici.bekleme(simdi + 30ms), std::nullopt);
}

TEST_F(YazilimPenceresi, ACentredWindowSitsInTheMiddleOfTheScreen) {
    // No window manager: the outer rectangle is the client area.
    for (const auto& [boyut, beklenen] :
         {std::pair{WindowSize{genislik, yukseklik}, Konum{880, 480}}, {WindowSize{2000, 1200}, Konum{0, 0}}}) {
        auto pencere = test_penceresi();
        pencere.gorunum.inner_size = boyut;
        pencere.ortala = true;
        Konum konum{-1, -1};
        Senaryo senaryo;
        senaryo.her_kare = [&](UiContext& /*ui*/, int /*kare*/) {
            SDL_GetWindowPosition(tek_pencere(), &konum.x, &konum.y);
            cikis_iste();
        };
        calistir(senaryo, pencere);
        EXPECT_EQ(konum, beklenen) << boyut.width << "x" << boyut.height;
    }
}

// The window manager's close request (what its close button sends)
// reaches the UI in exactly one frame;
// cancelled, the window stays; the next one ends the loop with one save
// and the exit.
TEST_F(YazilimPenceresi, TheUiSeesACloseRequestInOneFrameAndMayCancelIt) {
    const PencereYoneticisi yonetici;
    std::vector<bool> kapatmalar;
    bool iptal_edildi = false;
    bool acik_kaldi = false;
    std::jthread kapatan;
    // The window manager's close (WM_DELETE_WINDOW), while the loop waits.
    const auto kapat = [&kapatan](std::uint32_t pencere) {
        kapatan = std::jthread([pencere] {
            std::this_thread::sleep_for(50ms);
            komut("/usr/bin/wmctrl", {"-i", "-c", std::to_string(pencere)});
        });
    };
    Senaryo senaryo;
    senaryo.her_kare = [&](UiContext& ui, int kare) {
        kapatmalar.push_back(ui.close_requested());
        if (kare == 1) {
            kapat(x_penceresi(tek_pencere()));
        } else if (ui.close_requested() && !iptal_edildi) {
            iptal_edildi = true;
            ui.send_viewport_command(CancelCloseCommand{});
            ui.request_repaint(50ms);
        } else if (iptal_edildi && !acik_kaldi) {
            acik_kaldi = bayrakli(SDL_WINDOW_SHOWN);
            kapat(x_penceresi(tek_pencere()));
        }
    };
    calistir(senaryo);
    EXPECT_TRUE(acik_kaldi);
    EXPECT_EQ(std::ranges::count(kapatmalar, true), 2);
    EXPECT_EQ(std::ranges::adjacent_find(kapatmalar, [](bool a, bool b) { return a && b; }), kapatmalar.end());
    ASSERT_FALSE(kapatmalar.empty());
    EXPECT_TRUE(kapatmalar.back());
    EXPECT_EQ(senaryo.cagrilar, (std::vector<std::string>{"save", "exit"}));
}

// While the UI keeps the window invisible its frames are skipped: the
// window stays unmapped and the attempt marker stays; once visible, it is
// mapped after that first painted frame and the marker goes at the third
// painted one (the guard's time has passed: its clock jumps).
TEST_F(YazilimPenceresi, SkippedFramesNeitherShowTheWindowNorCountForTheAttempt) {
    const norvale::testing::TempDir dizin("yazilim");
    const auto isaret = dizin.path() / "cizici-deneniyor";
    std::ofstream(isaret) << "Yazilim";
    const auto baslangic = Clock::now();
    bool ilk_saat = true;
    BaslatmaDenemesi deneme(isaret, [&] { return std::exchange(ilk_saat, false) ? baslangic : baslangic + 10s; });
    constexpr int gorunmez_kareler = 4;
    std::vector<bool> gosterildi;
    std::vector<bool> isaret_var;
    Senaryo senaryo;
    senaryo.her_kare = [&](UiContext& ui, int kare) {
        gosterildi.push_back(bayrakli(SDL_WINDOW_SHOWN));
        isaret_var.push_back(std::filesystem::exists(isaret));
        ui.send_viewport_command(VisibleCommand{kare > gorunmez_kareler});
        if (kare == 10) return cikis_iste();
        ui.request_repaint(10ms);
    };
    calistir(senaryo, test_penceresi(), deneme);
    // Frame 5 is the first painted one, frame 11 the close; each entry is
    // read before its frame paints.
    EXPECT_EQ(gosterildi, (std::vector<bool>{false, false, false, false, false, true, true, true, true, true, true}));
    EXPECT_EQ(isaret_var, (std::vector<bool>{true, true, true, true, true, true, true, false, false, false, false}));
}

// Minimised, or unmapped by someone else, the window is not painted (the
// attempt guard, whose time has come, does not end), yet the texture the UI
// changes meanwhile reaches the rasterizer: the first frame after the
// restore shows the new one. A screenshot meanwhile paints the client area,
// which a minimised window has none of: 1 × 1 pixel.
TEST_F(YazilimPenceresi, AWindowOutOfSightKeepsItsTexturesInStep) {
    const PencereYoneticisi yonetici;
    struct Durum {
        std::string ad;
        std::vector<std::string> gizle;  // the window's number follows
        std::vector<std::string> geri;
        std::pair<std::size_t, std::size_t> goruntu_boyutu;
    };
    for (const auto& [ad, gizle, geri, goruntu_boyutu] : {
             Durum{"minimised",
                   {"/usr/bin/xdotool", "windowminimize", "--sync"},
                   {"/usr/bin/wmctrl", "-i", "-a"},
                   {1, 1}},
             // SDL counts an unmapped window as minimised.
             Durum{"unmapped",
                   {"/usr/bin/xdotool", "windowunmap", "--sync"},
                   {"/usr/bin/xdotool", "windowmap", "--sync"},
                   {1, 1}},
         }) {
        const Rgba kirmizi{255, 0, 0, 255};
        const Rgba mavi{0, 0, 255, 255};
        const ui_yazilim::TextureOptions en_yakin{ui_yazilim::Filter::nearest, ui_yazilim::Filter::nearest,
                                                  ui_yazilim::Wrap::clamp_to_edge, 0};
        const auto calistir_komut = [](std::vector<std::string> argv, const std::string& pencere_no) {
            argv.push_back(pencere_no);
            komut(argv.front(), {argv.begin() + 1, argv.end()});
        };
        const norvale::testing::TempDir dizin("yazilim");
        const auto isaret = dizin.path() / "cizici-deneniyor";
        std::ofstream(isaret) << "Yazilim";
        // The guard's time passes once the window is out of sight.
        bool sure_doldu = false;
        const auto baslangic = Clock::now();
        BaslatmaDenemesi deneme(isaret, [&] { return sure_doldu ? baslangic + 10s : baslangic; });
        ui_yazilim::TextureId doku;
        int adim = 0;
        int gizli_kareler = 0;
        bool gizliyken_isaret_vardi = false;
        std::optional<std::pair<std::size_t, std::size_t>> gizliyken_boyut;
        std::optional<Rgba> sonraki_renk;
        Senaryo senaryo;
        senaryo.her_kare = [&](UiContext& ui, int kare) {
            const bool gizli = !bayrakli(SDL_WINDOW_SHOWN) || bayrakli(SDL_WINDOW_MINIMIZED);
            if (kare == 1) doku = ui.textures().add({1, 1, {kirmizi}}, en_yakin);
            ImGui::GetBackgroundDrawList()->AddImage(imgui_texture_id(doku), {0, 0}, {genislik, yukseklik});
            ui.request_repaint(30ms);
            const std::string pencere_no = std::to_string(x_penceresi(tek_pencere()));
            if (adim == 0 && kare >= 2) {
                calistir_komut(gizle, pencere_no);
                adim = 1;
            } else if (adim == 1 && gizli && gizli_kareler++ == 0) {
                ui.textures().set(doku, {1, 1, {mavi}}, en_yakin);
                sure_doldu = true;
            } else if (adim == 1 && gizli_kareler > 3) {
                gizliyken_isaret_vardi = std::filesystem::exists(isaret);
                adim = 2;
            } else if (adim == 2) {
                ui.send_viewport_command(ScreenshotCommand{[&](const ui_yazilim::Image& goruntu) {
                    gizliyken_boyut = {goruntu.width, goruntu.height};
                }});
                adim = 3;
            } else if (adim == 3 && gizliyken_boyut) {
                calistir_komut(geri, pencere_no);
                adim = 4;
            } else if (adim == 4 && !gizli) {
                ui.send_viewport_command(ScreenshotCommand{[&](const ui_yazilim::Image& goruntu) {
                    sonraki_renk = goruntu.texels[goruntu.width * (goruntu.height / 2) + goruntu.width / 2];
                }});
                adim = 5;
            } else if (adim == 5 && sonraki_renk) {
                cikis_iste();
            }
        };
        calistir(senaryo, test_penceresi(), deneme);
        EXPECT_EQ(adim, 5) << ad;
        EXPECT_TRUE(gizliyken_isaret_vardi) << ad;
        EXPECT_FALSE(std::filesystem::exists(isaret)) << ad;
        EXPECT_EQ(gizliyken_boyut, goruntu_boyutu) << ad;
        EXPECT_EQ(sonraki_renk, mavi) << ad;
    }
}

// A paste asked for in a painted frame reaches the next frame's input with
// "\r\n" made "\n"; an empty or absent clipboard gives no event, and a
// skipped frame drops the paste.
TEST_F(YazilimPenceresi, APasteCarriesTheClipboardText) {
    struct Durum {
        std::optional<std::string> pano;  // none: nobody owns the clipboard
        bool gizli;
        std::vector<std::string> beklenen;
    };
    for (const auto& [pano, gizli, beklenen] : {
             Durum{std::nullopt, false, {}},
             Durum{"", false, {}},
             Durum{"eski\r\nyeni", false, {"eski\nyeni"}},
             Durum{"eski\r\nyeni", true, {}},
         }) {
        if (pano) {
            komut("/bin/sh", {"-c", "printf '%s' \"$1\" | xclip -selection clipboard -i >/dev/null 2>&1", "-", *pano});
        }
        std::vector<std::string> yapistirilan;
        Senaryo senaryo;
        senaryo.girdi = [&](RawInput& girdi) {
            for (const auto& olay : girdi.events) {
                if (const auto* yapistir = std::get_if<PasteEvent>(&olay)) yapistirilan.push_back(yapistir->text);
            }
        };
        senaryo.her_kare = [&, gizli = gizli](UiContext& ui, int kare) {
            if (kare == 1) {
                ui.send_viewport_command(VisibleCommand{!gizli});
                ui.send_viewport_command(PasteCommand{});
            } else {
                cikis_iste();
            }
        };
        calistir(senaryo);
        EXPECT_EQ(yapistirilan, beklenen) << pano.value_or("(none)") << (gizli ? " hidden" : "");
    }
}

// A thread asks for a frame while a pass runs: the request carries that
// pass, one behind once the loop reads it, and its frame comes at its time.
TEST_F(YazilimPenceresi, ARepaintAskedDuringAPassComesAtItsTime) {
    constexpr auto gecikme = 250ms;
    const auto baslangic = Clock::now();
    std::optional<Clock::time_point> istendi;
    std::optional<Clock::time_point> geldi;
    std::jthread isteyen;
    Senaryo senaryo;
    senaryo.her_kare = [&](UiContext& ui, int /*kare*/) {
        if (!istendi && Clock::now() - baslangic < 300ms) {
            // The window's own first events settle meanwhile.
            ui.request_repaint(50ms);
        } else if (!istendi) {
            // Before the request: its frame is due no earlier than this plus the delay.
            istendi = Clock::now();
            std::latch gonderildi(1);
            isteyen = std::jthread([&] {
                ui.request_repaint(gecikme);
                gonderildi.count_down();
            });
            gonderildi.wait();
        } else if (Clock::now() - *istendi >= gecikme) {
            geldi = Clock::now();
            cikis_iste();
        }
    };
    calistir(senaryo);
    ASSERT_TRUE(istendi);
    EXPECT_TRUE(geldi);
}

// A window that paints no frames is not saved on the interval: with the UI
// hiding it and nobody asking for frames, the first save comes with the
// close, and once more at the end.
TEST_F(YazilimPenceresi, NoSaveWithoutFramesOneAtTheEnd) {
    auto pencere = pencere_olustur(test_penceresi(), 0);
    ASSERT_TRUE(pencere) << pencere.error().full_text();
    auto boyaci = YazilimBoyaci::create(**pencere);
    ASSERT_TRUE(boyaci) << boyaci.error().full_text();
    UiContext ui;
    Senaryo senaryo;
    senaryo.her_kare = [&](UiContext& context, int kare) {
        if (kare == 1) context.send_viewport_command(VisibleCommand{false});
    };
    Vekil uygulama(senaryo);
    constexpr auto aralik = 100ms;
    Clock::time_point kapatma;
    std::jthread kapatan([&] {
        std::this_thread::sleep_for(5 * aralik);
        kapatma = Clock::now();
        cikis_iste();
    });
    pencere_dongusunu_calistir(**pencere, **boyaci, ui, uygulama, {.kayit_araligi = aralik});
    kapatan.join();
    EXPECT_EQ(senaryo.kareler, 2);
    ASSERT_FALSE(senaryo.kayitlar.empty());
    EXPECT_GE(senaryo.kayitlar.front(), kapatma);
    EXPECT_EQ(senaryo.cagrilar.back(), "exit");
}

}  // namespace
}  // namespace qel_cizici
