// Every widget and icon of the kit on one page, with Turkish, Cyrillic and
// Arabic rows and a right-to-left half: what the look's tests capture and
// the benchmark times.
#pragma once

#include "app/kit/widgets.hpp"

namespace norvale::kit {

// What the gallery's switches hold between frames.
struct GalleryState {
    bool first_switch = false;
    bool second_switch = true;
};

// Draws the gallery in one window filling the display.
void draw_gallery(Ui& ui, GalleryState& state);

}  // namespace norvale::kit
