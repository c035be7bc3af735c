#include "qel-cizici/kopru/pencere.hpp"

#include <SDL2/SDL.h>

#include <cmath>
#include <vector>

#include <fmt/format.h>

#include "qel-cizici/arayuz/viewport.hpp"

namespace qel_cizici {
namespace {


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
    if (gorunum.mouse_passthrough) {
        apply_viewport_commands(pencere, pixels_per_point, {MousePassthroughCommand{true}});
    }
}

}  // namespace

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
