// A window's dialogs: each a window of its own over the whole
// window, behind it a backdrop of black at alpha 100 that takes the pointer
// from everything below, drawn in the frame's fixed order so that the last
// one shown is the one on top and the only one that takes input. The
// toolkit's own modal popups close one another, while several of these may
// be open at once.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include <imgui.h>

#include "app/kit/theme.hpp"

namespace norvale::kit {

// A soft shadow under a rounded rectangle: `colour` (premultiplied) blurred
// over `blur` points around the rectangle moved by `offset`.
void draw_shadow(ImDrawList& painter, ImVec2 min, ImVec2 max, float radius, ImVec2 offset, float blur, Colour colour);

struct ModalLook {
    Colour fill;
    Colour border;
    Colour shadow;  // primary at 7 %
    float inner_margin = 0;
    float radius = 14;
};
ModalLook modal_look(const brand::Brand& brand, float inner_margin);

// One dialog: named by `id` (stable across frames), centred, its content
// `width` wide (0: as wide as its content), `body` drawing it.
struct Modal {
    std::string id;
    ModalLook look;
    float width = 0;
    std::function<void()> body;
};

// Shows this frame's dialogs in their order, the last on top: its backdrop
// covers the others, and it alone takes the keyboard focus (a dialog below
// that took it would end what the top one's item is doing). True while a
// dialog has not yet taken its size: a new one is hidden for its first
// frame and each takes the height its content had the frame before, so a
// window that draws only on demand wants the next frame at once.
bool show_modals(std::span<const Modal> modals);

}  // namespace norvale::kit
