// The SDL window of a window record: created hidden (the loop shows it
// after its first painted frame), with the look the caller asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "qel-cizici/secim.hpp"

struct SDL_Window;

namespace qel_cizici {

struct SdlPencereSilici {
    void operator()(SDL_Window* pencere) const;
};
using SdlPencere = std::unique_ptr<SDL_Window, SdlPencereSilici>;

// Pixels per point on X11 (1 until the display's scale is read).
inline constexpr float pixels_per_point = 1;

// Inner size when the record gives none, in points.
inline constexpr WindowSize varsayilan_boyut{800, 600};

// The window of `pencere` with the painter's own flags (`SDL_WINDOW_OPENGL`
// and the like) added: title, size and its limits, icon, decorations, level,
// taskbar entry, pointer pass-through, centred when `ortala`. On X11, before
// the window is first mapped: no focus when shown for a window that is not
// `active`, and the tool window's states and type for one without a taskbar
// entry; and, once per process, an X error handler that lets a message that
// reached a window already destroyed pass (every other error goes on to the
// handler before it). Fails with
// "Pencere oluşturulamadı: {}" (SDL's text).
norvale::Result<SdlPencere> pencere_olustur(const PencereAyarlari& pencere, std::uint32_t boyaci_bayraklari);

}  // namespace qel_cizici
