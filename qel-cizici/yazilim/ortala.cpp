#include "qel-cizici/yazilim/ortala.hpp"

#include <SDL2/SDL.h>

#include <algorithm>

namespace qel_cizici {

Konum ortadaki_konum(const Dikdortgen& ekran, int genislik, int yukseklik) {
    return {ekran.x + std::max(0, ekran.genislik - genislik) / 2,
            ekran.y + std::max(0, ekran.yukseklik - yukseklik) / 2};
}

void pencereyi_ortala(SDL_Window& pencere) {
    const int ekran_no = SDL_GetWindowDisplayIndex(&pencere);
    SDL_Rect ekran{};
    if (ekran_no < 0 || SDL_GetDisplayBounds(ekran_no, &ekran) != 0) return;
    int ust = 0;
    int sol = 0;
    int alt = 0;
    int sag = 0;
    // Before the window manager framed the window its frame is unknown: the
    // client area stands for the whole window then.
    if (SDL_GetWindowBordersSize(&pencere, &ust, &sol, &alt, &sag) != 0) ust = sol = alt = sag = 0;
    int genislik = 0;
    int yukseklik = 0;
    SDL_GetWindowSize(&pencere, &genislik, &yukseklik);
    const Konum dis = ortadaki_konum({ekran.x, ekran.y, ekran.w, ekran.h}, genislik + sol + sag, yukseklik + ust + alt);
    // SDL places the client area.
    SDL_SetWindowPosition(&pencere, dis.x + sol, dis.y + ust);
}

}  // namespace qel_cizici
