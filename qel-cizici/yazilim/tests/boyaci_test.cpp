// The software painter: what it paints and reads back, what reaches the X
// server at each screen depth, and frames of the test application and of
// the widget kit's gallery painted alike by it and by the OpenGL painter
// under Mesa's llvmpipe.
#include "qel-cizici/yazilim/boyaci.hpp"
#include "qel-cizici/ui-yazilim/tests/canvas.hpp"

#include <gtest/gtest.h>

// After GoogleTest, whose names Xlib's macros (None) would take.
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <imgui.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <string>

#include "app/brand/brand.hpp"
#include "app/kit/gallery.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/opengl/painter.hpp"
#include "qel-cizici/yazilim/tests/ornek_ui.hpp"
#include "qel-cizici/yazilim/tests/png.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using ui_yazilim::Rgba;

constexpr ui_yazilim::TextureId beyaz{ui_yazilim::TextureId::Kind::user, 1};
constexpr ui_yazilim::TextureOptions en_yakin{ui_yazilim::Filter::nearest, ui_yazilim::Filter::nearest,
                                              ui_yazilim::Wrap::clamp_to_edge, 0};

ui_yazilim::ClippedPrimitive dortgen(ui_yazilim::Rect alan, Rgba renk) {
    return ui_yazilim::testing::clipped(
        ui_yazilim::testing::rectangle(alan.min_x, alan.min_y, alan.max_x, alan.max_y, renk, beyaz, 0, 0, 1, 1),
        {0, 0, 1000, 1000});
}

struct SdlVideo {
    SdlVideo() { EXPECT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError(); }
    ~SdlVideo() { SDL_Quit(); }
    SdlVideo(const SdlVideo&) = delete;
    SdlVideo& operator=(const SdlVideo&) = delete;
};

struct PencereSilici {
    void operator()(SDL_Window* pencere) const { SDL_DestroyWindow(pencere); }
};
using Pencere = std::unique_ptr<SDL_Window, PencereSilici>;

// The window's pixels as the X server holds them, red, green and blue at
// full range, for a 24-bit (0x00RRGGBB) or a 16-bit (RGB 565) screen.
std::vector<Rgba> sunucudaki_pikseller(SDL_Window* pencere, int genislik, int yukseklik) {
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    EXPECT_EQ(SDL_GetWindowWMInfo(pencere, &bilgi), SDL_TRUE);
    xcb_connection_t* baglanti = xcb_connect(nullptr, nullptr);
    const auto istek =
        xcb_get_image(baglanti, XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(bilgi.info.x11.window), 0, 0,
                      static_cast<std::uint16_t>(genislik), static_cast<std::uint16_t>(yukseklik), ~0U);
    xcb_get_image_reply_t* yanit = xcb_get_image_reply(baglanti, istek, nullptr);
    std::vector<Rgba> pikseller;
    if (yanit != nullptr) {
        const std::uint8_t* veri = xcb_get_image_data(yanit);
        const bool derin = yanit->depth == 24;
        const std::size_t satir = xcb_get_image_data_length(yanit) / static_cast<std::size_t>(yukseklik);
        for (int y = 0; y < yukseklik; ++y) {
            for (int x = 0; x < genislik; ++x) {
                const std::uint8_t* p = veri + static_cast<std::size_t>(y) * satir;
                if (derin) {
                    std::uint32_t deger = 0;
                    std::memcpy(&deger, p + x * 4, 4);
                    pikseller.push_back({static_cast<std::uint8_t>(deger >> 16), static_cast<std::uint8_t>(deger >> 8),
                                         static_cast<std::uint8_t>(deger), 255});
                } else {
                    std::uint16_t deger = 0;
                    std::memcpy(&deger, p + x * 2, 2);
                    const auto genislet = [](unsigned v, unsigned bit) {
                        return static_cast<std::uint8_t>(v * 255 / ((1U << bit) - 1));
                    };
                    pikseller.push_back(
                        {genislet(deger >> 11, 5), genislet((deger >> 5) & 63, 6), genislet(deger & 31, 5), 255});
                }
            }
        }
    }
    std::free(yanit);
    xcb_disconnect(baglanti);
    return pikseller;
}

// Each channel of `a` within `fark` of `b`'s.
bool yakin(Rgba a, Rgba b, int fark) {
    return std::abs(a.r - b.r) <= fark && std::abs(a.g - b.g) <= fark && std::abs(a.b - b.b) <= fark;
}

// The frame is painted over the clear colour's opaque fill in the window's
// pixel order, read back opaque, and reaches the X server, converted when
// the screen is 16-bit.
TEST(YazilimBoyaci, PaintsReadsBackAndPresentsAtEveryScreenDepth) {
    constexpr int genislik = 48;
    constexpr int yukseklik = 16;
    const UiFrame kare{
        .primitives = {dortgen({0, 0, 16, 16}, {255, 0, 0, 255}), dortgen({16, 0, 32, 16}, {0, 0, 128, 128})},
        .pixels_per_point = 1,
        .textures_delta = {.set = {{beyaz, {{1, 1, {{255, 255, 255, 255}}}, en_yakin, std::nullopt}}}, .freed = {}},
        // Half-transparent clear colour: the fill is opaque all the same.
        .clear_color = {0, 0.5F, 1, 0.5F},
    };
    const Rgba kirmizi{255, 0, 0, 255};
    const Rgba dolgu{0, 128, 255, 255};
    const Rgba karisim{0, 64, 255, 255};
    for (const int derinlik : {24, 16}) {
        const norvale::testing::XvfbServer xvfb("640x480x" + std::to_string(derinlik));
        ASSERT_TRUE(xvfb.running());
        const SdlVideo video;
        const Pencere pencere(SDL_CreateWindow("boyaci", 0, 0, genislik, yukseklik, SDL_WINDOW_SHOWN));
        ASSERT_NE(pencere, nullptr) << SDL_GetError();
        auto boyaci = YazilimBoyaci::create(*pencere);
        ASSERT_TRUE(boyaci) << boyaci.error().full_text();
        (*boyaci)->paint(kare);
        const auto okunan = (*boyaci)->read_pixels();
        ASSERT_EQ(okunan.width, static_cast<std::size_t>(genislik));
        ASSERT_EQ(okunan.height, static_cast<std::size_t>(yukseklik));
        EXPECT_EQ(okunan.texels[8 * genislik + 8], kirmizi);
        EXPECT_EQ(okunan.texels[8 * genislik + 24], karisim);
        EXPECT_EQ(okunan.texels[8 * genislik + 40], dolgu);
        (*boyaci)->present();
        const auto gosterilen = sunucudaki_pikseller(pencere.get(), genislik, yukseklik);
        ASSERT_EQ(gosterilen.size(), okunan.texels.size()) << derinlik;
        // A 16-bit screen keeps 5 or 6 bits a channel.
        const int fark = derinlik == 24 ? 0 : 8;
        for (std::size_t i = 0; i < gosterilen.size(); ++i) {
            ASSERT_TRUE(yakin(gosterilen[i], okunan.texels[i], fark)) << "depth " << derinlik << ", pixel " << i;
        }
    }
}

// A shown window of the given size on an X server of its own, with its
// software painter.
struct BoyananPencere {
    norvale::testing::XvfbServer xvfb;
    SdlVideo video;
    Pencere pencere;
    std::unique_ptr<YazilimBoyaci> boyaci;

    BoyananPencere(int genislik, int yukseklik) {
        if (!xvfb.running()) return;
        pencere.reset(SDL_CreateWindow("boyaci", 0, 0, genislik, yukseklik, SDL_WINDOW_SHOWN));
        if (pencere == nullptr) return;
        if (auto yapilan = YazilimBoyaci::create(*pencere)) boyaci = std::move(*yapilan);
    }
    bool hazir() const { return boyaci != nullptr; }
};

// A window that grows gets a buffer of its new size, painted whole with the
// textures it already had.
TEST(YazilimBoyaci, TheBufferFollowsTheClientSize) {
    BoyananPencere p(20, 10);
    ASSERT_TRUE(p.hazir()) << SDL_GetError();
    UiFrame kare{
        .primitives = {dortgen({0, 0, 1000, 1000}, {255, 0, 0, 255})},
        .pixels_per_point = 1,
        .textures_delta = {.set = {{beyaz, {{1, 1, {{255, 255, 255, 255}}}, en_yakin, std::nullopt}}}, .freed = {}},
        .clear_color = {0, 0, 0, 1}};
    p.boyaci->paint(kare);
    EXPECT_EQ(p.boyaci->read_pixels().width, 20U);
    SDL_SetWindowSize(p.pencere.get(), 30, 12);
    SDL_PumpEvents();
    kare.textures_delta = {};
    p.boyaci->paint(kare);
    const auto okunan = p.boyaci->read_pixels();
    ASSERT_EQ(okunan.width, 30U);
    ASSERT_EQ(okunan.height, 12U);
    EXPECT_TRUE(std::ranges::all_of(okunan.texels, [](Rgba p) { return p == Rgba{255, 0, 0, 255}; }));
}

// What the X server shows of the window is what was painted.
void sunucuda_boyanan(SDL_Window* pencere, YazilimBoyaci& boyaci, const char* ne) {
    const auto okunan = boyaci.read_pixels();
    const auto gosterilen =
        sunucudaki_pikseller(pencere, static_cast<int>(okunan.width), static_cast<int>(okunan.height));
    ASSERT_EQ(gosterilen.size(), okunan.texels.size()) << ne;
    for (std::size_t i = 0; i < gosterilen.size(); ++i)
        ASSERT_EQ(gosterilen[i], okunan.texels[i]) << ne << ", pixel " << i % okunan.width << ", " << i / okunan.width;
}

// Only the tiles a frame changed are sent to the X server; a window that
// was covered and uncovered (or shown, or restored) gets the whole buffer
// again with its next frame, although the frame changed nothing.
TEST(YazilimBoyaci, ChangedTilesReachTheScreenAndAnExposureShowsAll) {
    BoyananPencere p(200, 100);
    ASSERT_TRUE(p.hazir()) << SDL_GetError();
    UiFrame kare{
        .primitives = {dortgen({10, 10, 30, 30}, {255, 0, 0, 255}), dortgen({150, 60, 190, 90}, {0, 255, 0, 255})},
        .pixels_per_point = 1,
        .textures_delta = {.set = {{beyaz, {{1, 1, {{255, 255, 255, 255}}}, en_yakin, std::nullopt}}}, .freed = {}},
        .clear_color = {0.25F, 0.5F, 0.75F, 1}};
    p.boyaci->paint(kare);
    p.boyaci->present();
    sunucuda_boyanan(p.pencere.get(), *p.boyaci, "first frame");
    kare.textures_delta = {};
    kare.primitives[0] = dortgen({10, 10, 30, 30}, {0, 0, 255, 255});
    p.boyaci->paint(kare);
    p.boyaci->present();
    sunucuda_boyanan(p.pencere.get(), *p.boyaci, "one tile changed");

    // A white window over it, then gone: the X server keeps no copy of
    // what was below.
    {
        const Pencere ortu(SDL_CreateWindow("ortu", 0, 0, 200, 100, SDL_WINDOW_SHOWN | SDL_WINDOW_BORDERLESS));
        ASSERT_NE(ortu, nullptr) << SDL_GetError();
        SDL_Surface* yuzey = SDL_GetWindowSurface(ortu.get());
        ASSERT_NE(yuzey, nullptr) << SDL_GetError();
        SDL_FillRect(yuzey, nullptr, SDL_MapRGB(yuzey->format, 255, 255, 255));
        SDL_UpdateWindowSurface(ortu.get());
        SDL_PumpEvents();
    }
    const Uint32 kimlik = SDL_GetWindowID(p.pencere.get());
    bool acildi = false;
    for (int bekleme = 0; bekleme < 200 && !acildi; ++bekleme) {
        SDL_Event olay;
        while (SDL_PollEvent(&olay) != 0)
            acildi |= olay.type == SDL_WINDOWEVENT && olay.window.windowID == kimlik &&
                      olay.window.event == SDL_WINDOWEVENT_EXPOSED;
        SDL_Delay(10);
    }
    ASSERT_TRUE(acildi) << "no exposure";
    p.boyaci->paint(kare);
    p.boyaci->present();
    sunucuda_boyanan(p.pencere.get(), *p.boyaci, "after the exposure");
}

// The frames a UI gives over a few passes on a screen of that size, cleared
// opaque as the software window clears them.
std::vector<UiFrame> kareler(UiContext& ui, float genislik, float yukseklik, const std::function<void()>& cizim) {
    std::vector<UiFrame> sonuc;
    for (int gecis = 0; gecis < 3; ++gecis) {
        auto cikti = ui.run_pass({ui_yazilim::Rect{0, 0, genislik, yukseklik}, {}}, 1, [&] {
            cizim();
            const ImVec4 dolgu = ImGui::GetStyle().Colors[ImGuiCol_WindowBg];
            ui.set_clear_color({dolgu.x, dolgu.y, dolgu.z, 1});
        });
        sonuc.push_back(std::move(cikti.frame));
    }
    return sonuc;
}

struct Karsilastirma {
    double yakin_oran = 0;  // pixels whose channels are all within 2/255
    double psnr = 0;        // dB over red, green and blue
};

Karsilastirma karsilastir(const ui_yazilim::Image& a, const ui_yazilim::Image& b) {
    std::size_t yakinlar = 0;
    double kareler_toplami = 0;
    for (std::size_t i = 0; i < a.texels.size(); ++i) {
        const Rgba p = a.texels[i];
        const Rgba q = b.texels[i];
        for (const int fark : {p.r - q.r, p.g - q.g, p.b - q.b}) kareler_toplami += fark * fark;
        if (yakin(p, q, 2)) ++yakinlar;
    }
    const auto pikseller = static_cast<double>(a.texels.size());
    const double ortalama = kareler_toplami / (3 * pikseller);
    return {static_cast<double>(yakinlar) / pikseller, ortalama == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / ortalama)};
}

// The same recorded frames through this window's painter and through the
// OpenGL painter on llvmpipe agree as the rasterizer agrees with llvmpipe:
// 99.5 % of pixels within 2/255 a channel and 40 dB PSNR or better (a thin
// bar whose edges fall on pixel centres may land one pixel over on the
// other, so no bound holds for every pixel). A painter or rasterizer fault
// shows without any golden; on failure both images are left in the test's
// folder.
TEST(YazilimBoyaci, RecordedFramesPaintAsOnOpenGl) {
    const norvale::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const SdlVideo video;
    struct Sahne {
        std::string ad;
        int genislik;
        int yukseklik;
        std::function<std::vector<UiFrame>(UiContext&)> kaydet;
    };
    const std::vector<Sahne> sahneler{
        {"ornek", 240, 120,
         [](UiContext& ui) {
             return kareler(ui, deneme::ornek_genislik, deneme::ornek_yukseklik, deneme::ornegi_ciz);
         }},
        {"galeri", 1280, 720,
         [](UiContext& ui) {
             norvale::kit::Ui kit{ui, *norvale::brand::BRAND, norvale::kit::tema_uygula(ui)};
             norvale::kit::GalleryState anahtarlar;
             return kareler(ui, 1280, 720, [&] { norvale::kit::draw_gallery(kit, anahtarlar); });
         }},
    };
    for (const auto& [ad, genislik, yukseklik, kaydet] : sahneler) {
        UiContext ui;
        const auto kayit = kaydet(ui);
        const Pencere yazilim_penceresi(SDL_CreateWindow("yazilim", 0, 0, genislik, yukseklik, 0));
        auto yazilim = YazilimBoyaci::create(*yazilim_penceresi);
        ASSERT_TRUE(yazilim) << yazilim.error().full_text();
        set_gl_window_attributes();
        const Pencere gl_penceresi(
            SDL_CreateWindow("opengl", 0, 0, genislik, yukseklik, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN));
        auto gl = GlPainter::create(*gl_penceresi, [](const std::string&) {});
        ASSERT_TRUE(gl) << gl.error().full_text();
        for (const auto& kare : kayit) {
            (*yazilim)->paint(kare);
            (*gl)->paint(kare);
        }
        const auto yazilim_goruntusu = (*yazilim)->read_pixels();
        const auto gl_goruntusu = (*gl)->read_pixels();
        ASSERT_EQ(yazilim_goruntusu.texels.size(), gl_goruntusu.texels.size()) << ad;
        const auto sonuc = karsilastir(yazilim_goruntusu, gl_goruntusu);
        EXPECT_GE(sonuc.yakin_oran, 0.995) << ad;
        EXPECT_GE(sonuc.psnr, 40) << ad;
        std::cerr << ad << ": " << sonuc.yakin_oran * 100 << " % within 2, PSNR " << sonuc.psnr << " dB\n";
        if (testing::Test::HasFailure()) {
            deneme::png_yaz(ad + "-yazilim.png", yazilim_goruntusu);
            deneme::png_yaz(ad + "-opengl.png", gl_goruntusu);
        }
    }
}

}  // namespace
}  // namespace qel_cizici
