// The SDL window of a window record: created hidden (the loop shows it
// after its first painted frame), with the look the caller asked for.
#pragma once

#include <cstdint>
#include <memory>

#include "base/error.hpp"
#include "qel-cizici/secim.hpp"

struct SDL_Window;

namespace qel_cizici {

// What a run sets up before SDL's video starts:
// - A click on a window without the focus both focuses it and acts, as in
//   the desktop's own programs. SDL would drop a click that comes within
//   10 ms of the window getting the focus, which is every click that
//   focuses a window under a click-to-focus window manager.
// - SDL wakes a loop waiting for events with a message it sends the loop's
//   window over a second X connection. When the window is destroyed before
//   the server reads that message, the answer is BadWindow, which SDL
//   reads only while it closes that connection, and Xlib's default handler
//   ends the process over it. An error handler drops that one error (a
//   message that came too late) and passes every other one on to the
//   handler before it. It must be in place before SDL starts, because SDL
//   keeps the handler it finds and puts it back when it stops; it is put
//   in place once per process.
void sdl_goruntusune_hazirla();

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
// entry. Fails with
// "Pencere oluşturulamadı: {}" (SDL's text).
norvale::Result<SdlPencere> pencere_olustur(const PencereAyarlari& pencere, std::uint32_t boyaci_bayraklari);

}  // namespace qel_cizici
