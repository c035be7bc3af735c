// The one window loop of every renderer: SDL's events on the main thread,
// frames only on demand (input that needs one, window events, repaint
// requests of the current pass or the one before, several collapsing to the
// earliest), a wait until the next frame is due and never a poll, the window
// hidden until its first painted frame, the pointer in the shape the UI
// asks for, the save on a fixed interval and at the end, and a close the UI
// may cancel or ask for itself.
#pragma once

#include <SDL2/SDL_mouse.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

#include "base/error.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/arayuz/painter.hpp"
#include "qel-cizici/kopru/uygulama.hpp"

struct SDL_Window;

namespace qel_cizici {

inline constexpr std::chrono::seconds kayit_araligi{30};

// SDL could start its event loop again, but a process runs one window loop:
// the first call takes it, every later one fails with "Olay döngüsü
// kurulamadı: {}".
norvale::Result<void> olay_dongusunu_ayir();

// When the next frame is due.
class KareZamanlayici {
public:
    using Clock = std::chrono::steady_clock;

    // Input or a window event: a frame now.
    void hemen(Clock::time_point simdi) { iste(simdi); }
    // A repaint request: honoured when it was asked during the latest pass
    // or the one before, at the earlier of its time and one already due.
    void istek(const RepaintRequest& istek, std::uint64_t gecen_gecisler);
    // Whether a frame is due at `simdi`; a due frame is taken.
    bool al(Clock::time_point simdi);
    // How long the loop may wait for events: none without a frame to come.
    std::optional<std::chrono::milliseconds> bekleme(Clock::time_point simdi) const;

private:
    void iste(Clock::time_point zaman);
    std::optional<Clock::time_point> sonraki_;
};

// The system pointer of a toolkit pointer shape (`ImGuiMouseCursor`): none
// for the toolkit's "no pointer", the arrow for a shape it does not know.
std::optional<SDL_SystemCursor> sistem_imleci(int imgui_imleci);

struct DonguAyarlari {
    bool pano_kisayollari = true;
    std::chrono::milliseconds kayit_araligi = qel_cizici::kayit_araligi;
    // After each frame the painter painted and presented (the software
    // window's attempt guard counts those alone).
    std::function<void()> boyandi = {};
};

// Runs `pencere`, created hidden, until the UI lets it close; then hides it
// and calls `save` and `on_exit` of `uygulama`.
void pencere_dongusunu_calistir(SDL_Window& pencere, Painter& boyaci, UiContext& ui, Uygulama& uygulama,
                                DonguAyarlari ayarlar);

}  // namespace qel_cizici
