#include "qel-cizici/kopru/pencere.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>

#include "qel-cizici/arayuz/viewport.hpp"

namespace qel_cizici {
namespace {

XErrorHandler& onceki_hata_isleyicisi() {
    static XErrorHandler onceki = nullptr;
    return onceki;
}

int x_hatasi(Display* ekran, XErrorEvent* hata) {
    if (hata->error_code == BadWindow && hata->request_code == X_SendEvent) return 0;
    const XErrorHandler onceki = onceki_hata_isleyicisi();
    return onceki != nullptr ? onceki(ekran, hata) : 0;
}

int piksel(float nokta) { return static_cast<int>(std::lround(nokta * pixels_per_point)); }

std::uint32_t pencere_bayraklari(const WindowLook& gorunum) {
    std::uint32_t bayraklar = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    if (gorunum.resizable) bayraklar |= SDL_WINDOW_RESIZABLE;
    if (!gorunum.decorations) bayraklar |= SDL_WINDOW_BORDERLESS;
    if (!gorunum.taskbar) bayraklar |= SDL_WINDOW_SKIP_TASKBAR;
    if (gorunum.level == WindowLevel::always_on_top) bayraklar |= SDL_WINDOW_ALWAYS_ON_TOP;
    return bayraklar;
}

void simgeyi_kur(SDL_Window& pencere, const WindowIcon& simge) {
    if (simge.rgba.size() != static_cast<std::size_t>(simge.width) * simge.height * 4) return;
    // SDL only reads the pixels while it sets the icon.
    std::vector<std::uint8_t> pikseller = simge.rgba;
    SDL_Surface* yuzey = SDL_CreateRGBSurfaceWithFormatFrom(pikseller.data(), static_cast<int>(simge.width),
                                                            static_cast<int>(simge.height), 32,
                                                            static_cast<int>(simge.width * 4), SDL_PIXELFORMAT_RGBA32);
    if (yuzey == nullptr) return;
    SDL_SetWindowIcon(&pencere, yuzey);
    SDL_FreeSurface(yuzey);
}

// The X window behind an SDL window, when SDL runs on X11.
struct XPenceresi {
    Display* ekran = nullptr;
    Window pencere = 0;
};

std::optional<XPenceresi> x_penceresi(SDL_Window& pencere) {
    SDL_SysWMinfo bilgi;
    SDL_VERSION(&bilgi.version);
    if (SDL_GetWindowWMInfo(&pencere, &bilgi) != SDL_TRUE || bilgi.subsystem != SDL_SYSWM_X11) return std::nullopt;
    return XPenceresi{bilgi.info.x11.display, bilgi.info.x11.window};
}

Atom atom(const XPenceresi& x, const char* ad) { return XInternAtom(x.ekran, ad, False); }

void atomlari_yaz(const XPenceresi& x, const char* ozellik, const std::vector<Atom>& degerler) {
    XChangeProperty(x.ekran, x.pencere, atom(x, ozellik), XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(degerler.data()), static_cast<int>(degerler.size()));
}

// SDL 2.26 honours "no activation when shown" only on Windows. On X11 a
// window that takes no input (WM_HINTS), offers to take no focus
// (WM_TAKE_FOCUS left out of its protocols) and was never used
// (_NET_WM_USER_TIME 0) is not given the focus by the window manager.
void etkinlestirmeden_goster(const XPenceresi& x) {
    const std::unique_ptr<XWMHints, decltype(&XFree)> ipuclari(XAllocWMHints(), XFree);
    if (ipuclari) {
        if (XWMHints* eski = XGetWMHints(x.ekran, x.pencere); eski != nullptr) {
            *ipuclari = *eski;
            XFree(eski);
        }
        ipuclari->flags |= InputHint;
        ipuclari->input = False;
        XSetWMHints(x.ekran, x.pencere, ipuclari.get());
    }
    Atom* protokoller = nullptr;
    int sayi = 0;
    if (XGetWMProtocols(x.ekran, x.pencere, &protokoller, &sayi) != 0) {
        std::vector<Atom> kalan(protokoller, protokoller + sayi);
        XFree(protokoller);
        std::erase(kalan, atom(x, "WM_TAKE_FOCUS"));
        XSetWMProtocols(x.ekran, x.pencere, kalan.data(), static_cast<int>(kalan.size()));
    }
    const long hic = 0;
    XChangeProperty(x.ekran, x.pencere, atom(x, "_NET_WM_USER_TIME"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&hic), 1);
}

// A window without a taskbar entry is a tool window (a notice): on no
// pager either, above the others when asked, and typed a notification so
// that the window manager neither decorates nor focuses it.
void arac_penceresi_yap(const XPenceresi& x, const WindowLook& gorunum) {
    std::vector<Atom> durumlar{atom(x, "_NET_WM_STATE_SKIP_TASKBAR"), atom(x, "_NET_WM_STATE_SKIP_PAGER")};
    if (gorunum.level == WindowLevel::always_on_top) durumlar.push_back(atom(x, "_NET_WM_STATE_ABOVE"));
    atomlari_yaz(x, "_NET_WM_STATE", durumlar);
    atomlari_yaz(x, "_NET_WM_WINDOW_TYPE", {atom(x, "_NET_WM_WINDOW_TYPE_NOTIFICATION")});
}

// What SDL has no flag for, set on the X window before it is first mapped
// (the window manager reads these properties when it maps a window).
void x11_ozelliklerini_kur(SDL_Window& pencere, const WindowLook& gorunum) {
    const auto x = x_penceresi(pencere);
    if (!x) return;
    if (!gorunum.active) etkinlestirmeden_goster(*x);
    if (!gorunum.taskbar) arac_penceresi_yap(*x, gorunum);
    XFlush(x->ekran);
}

void gorunumu_uygula(SDL_Window& pencere, const WindowLook& gorunum) {
    if (gorunum.min_inner_size) {
        SDL_SetWindowMinimumSize(&pencere, piksel(gorunum.min_inner_size->width),
                                 piksel(gorunum.min_inner_size->height));
    }
    if (gorunum.max_inner_size) {
        SDL_SetWindowMaximumSize(&pencere, piksel(gorunum.max_inner_size->width),
                                 piksel(gorunum.max_inner_size->height));
    }
    if (gorunum.icon) simgeyi_kur(pencere, *gorunum.icon);
    x11_ozelliklerini_kur(pencere, gorunum);
    if (gorunum.mouse_passthrough) {
        apply_viewport_commands(pencere, pixels_per_point, {MousePassthroughCommand{true}});
    }
}

}  // namespace

void sdl_goruntusune_hazirla() {
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    static std::once_flag kuruldu;
    std::call_once(kuruldu, [] { onceki_hata_isleyicisi() = XSetErrorHandler(x_hatasi); });
}

void SdlPencereSilici::operator()(SDL_Window* pencere) const { SDL_DestroyWindow(pencere); }

norvale::Result<SdlPencere> pencere_olustur(const PencereAyarlari& pencere, std::uint32_t boyaci_bayraklari) {
    const WindowLook& gorunum = pencere.gorunum;
    const std::string& baslik = gorunum.title.empty() ? pencere.baslik : gorunum.title;
    const WindowSize boyut = gorunum.inner_size.value_or(varsayilan_boyut);
    // SDL centres on the display's full bounds, not its work area.
    const int konum = pencere.ortala ? SDL_WINDOWPOS_CENTERED : SDL_WINDOWPOS_UNDEFINED;
    SdlPencere sonuc(SDL_CreateWindow(baslik.c_str(), konum, konum, piksel(boyut.width), piksel(boyut.height),
                                      pencere_bayraklari(gorunum) | boyaci_bayraklari));
    if (!sonuc) return norvale::fail(fmt::format("Pencere oluşturulamadı: {}", SDL_GetError()));
    gorunumu_uygula(*sonuc, gorunum);
    return sonuc;
}

}  // namespace qel_cizici
