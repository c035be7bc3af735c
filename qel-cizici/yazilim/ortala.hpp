// Centring the software window on its monitor: the monitor's full
// rectangle (not its work area) and the window's outer rectangle, frame
// included, so the window, not its client area, sits in the middle.
#pragma once

struct SDL_Window;

namespace qel_cizici {

struct Dikdortgen {
    int x = 0;
    int y = 0;
    int genislik = 0;
    int yukseklik = 0;
};

struct Konum {
    int x = 0;
    int y = 0;
    friend bool operator==(const Konum&, const Konum&) = default;
};

// The outer top left corner of a window of `genislik` × `yukseklik` pixels
// centred on `ekran`: x = left + max(0, screen width - window width) / 2,
// halved as integers, y alike. A window larger than its monitor starts at
// the monitor's corner.
Konum ortadaki_konum(const Dikdortgen& ekran, int genislik, int yukseklik);

// Moves the window to the centre of the monitor it is on; a window whose
// monitor SDL cannot tell stays where it is.
void pencereyi_ortala(SDL_Window& pencere);

}  // namespace qel_cizici
