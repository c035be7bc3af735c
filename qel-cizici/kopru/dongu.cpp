#include "qel-cizici/kopru/dongu.hpp"

#include <SDL2/SDL.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "qel-cizici/kopru/pencere.hpp"

namespace qel_cizici {
namespace {

using Clock = KareZamanlayici::Clock;

constexpr std::string_view log_target = "qel_cizici::kopru";

std::atomic<bool> dongu_kuruldu{false};

bool kapatma_istegi(const SDL_Event& olay) {
    return olay.type == SDL_QUIT || (olay.type == SDL_WINDOWEVENT && olay.window.event == SDL_WINDOWEVENT_CLOSE);
}

// Window events after which what is shown may be stale.
bool yeniden_cizdirir(const SDL_Event& olay) {
    if (olay.type != SDL_WINDOWEVENT) return false;
    switch (olay.window.event) {
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED: return true;
        default: return false;
    }
}

// The pointer the window shows: the system cursors made once each, set
// only when the shape changes.
class Imlec {
public:
    Imlec() = default;
    ~Imlec() {
        for (SDL_Cursor* imlec : imlecler_) {
            if (imlec != nullptr) SDL_FreeCursor(imlec);
        }
    }
    Imlec(const Imlec&) = delete;
    Imlec& operator=(const Imlec&) = delete;

    void uygula(int imgui_imleci) {
        if (imgui_imleci == son_) return;
        son_ = imgui_imleci;
        const auto sistem = sistem_imleci(imgui_imleci);
        if (!sistem) {
            SDL_ShowCursor(SDL_DISABLE);
            return;
        }
        SDL_Cursor*& imlec = imlecler_.at(*sistem);
        if (imlec == nullptr) imlec = SDL_CreateSystemCursor(*sistem);
        if (imlec != nullptr) SDL_SetCursor(imlec);
        SDL_ShowCursor(SDL_ENABLE);
    }

private:
    std::array<SDL_Cursor*, SDL_NUM_SYSTEM_CURSORS> imlecler_{};
    // Not a shape: the first frame sets its own.
    int son_ = INT_MIN;
};

// The full bounds of the window's display, in points.
std::optional<ui_yazilim::Rect> ekran_siniri(SDL_Window& pencere) {
    SDL_Rect sinir;
    const int ekran = SDL_GetWindowDisplayIndex(&pencere);
    if (ekran < 0 || SDL_GetDisplayBounds(ekran, &sinir) != 0) return std::nullopt;
    return ui_yazilim::Rect{static_cast<float>(sinir.x) / pixels_per_point,
                            static_cast<float>(sinir.y) / pixels_per_point,
                            static_cast<float>(sinir.x + sinir.w) / pixels_per_point,
                            static_cast<float>(sinir.y + sinir.h) / pixels_per_point};
}

class PencereDongusu {
public:
    PencereDongusu(SDL_Window& pencere, Painter& boyaci, UiContext& ui, Uygulama& uygulama, DonguAyarlari ayarlar)
        : pencere_(pencere),
          boyaci_(boyaci),
          ui_(ui),
          uygulama_(uygulama),
          toplayici_(ayarlar.pano_kisayollari),
          kayit_araligi_(ayarlar.kayit_araligi),
          boyandi_(std::move(ayarlar.boyandi)) {}

    void calistir() {
        zamanlayici_.hemen(Clock::now());
        for (bool acik = true; acik;) {
            SDL_Event olay;
            if (SDL_WaitEventTimeout(&olay, bekleme_ms()) == 1) isle(olay);
            // The whole burst first: it gives one frame.
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) continue;
            if (zamanlayici_.al(Clock::now())) acik = kare();
        }
        SDL_HideWindow(&pencere_);
        uygulama_.save();
        uygulama_.on_exit();
    }

private:
    int bekleme_ms() const {
        const auto bekleme = zamanlayici_.bekleme(Clock::now());
        if (!bekleme) return -1;
        return static_cast<int>(std::min<std::chrono::milliseconds::rep>(bekleme->count(), INT_MAX));
    }

    void isle(const SDL_Event& olay) {
        if (auto istek = repaint_request_in(olay)) {
            zamanlayici_.istek(*istek, ui_.passes_run());
            return;
        }
        if (kapatma_istegi(olay)) kapatma_istendi_ = true;
        const bool girdi = toplayici_.on_event(olay, pixels_per_point);
        if (girdi || kapatma_istegi(olay) || yeniden_cizdirir(olay)) zamanlayici_.hemen(Clock::now());
    }

    bool kare();
    PassOutput gecis(int genislik, int yukseklik, bool& kapat);
    bool boyanir(const AppliedCommands& uygulanan, int genislik, int yukseklik) const;
    void istenenleri_yap(std::vector<RequestedAction> eylemler, bool boyandi);
    void vakti_geldiyse_kaydet();

    SDL_Window& pencere_;
    Painter& boyaci_;
    UiContext& ui_;
    Uygulama& uygulama_;
    InputGatherer toplayici_;
    Imlec imlec_;
    std::chrono::milliseconds kayit_araligi_;
    std::function<void()> boyandi_;
    KareZamanlayici zamanlayici_;
    Clock::time_point son_kayit_ = Clock::now();
    bool kapatma_istendi_ = false;
    bool gorunur_ = true;
    bool gosterilecek_ = true;
};

bool PencereDongusu::kare() {
    int genislik = 0;
    int yukseklik = 0;
    SDL_GetWindowSizeInPixels(&pencere_, &genislik, &yukseklik);
    bool kapat = false;
    PassOutput cikti = gecis(genislik, yukseklik, kapat);
    auto uygulanan = apply_viewport_commands(pencere_, pixels_per_point, std::move(cikti.commands));
    if (uygulanan.visible) gorunur_ = *uygulanan.visible;
    const bool boya = boyanir(uygulanan, genislik, yukseklik);
    if (boya) {
        boyaci_.paint(cikti.frame);
    } else {
        boyaci_.apply_textures(cikti.frame.textures_delta);
    }
    // The painter has copied the texels; the next image can be written into them.
    ui_.textures().recycle(std::move(cikti.frame.textures_delta));
    istenenleri_yap(std::move(uygulanan.actions), boya);
    if (boya) boyaci_.present();
    if (gosterilecek_ && gorunur_) {
        gosterilecek_ = false;
        SDL_ShowWindow(&pencere_);
    }
    if (boya && boyandi_) boyandi_();
    vakti_geldiyse_kaydet();
    if ((kapat && !uygulanan.close_cancelled) || uygulanan.close) {
        norvale::log::info(log_target, "Pencere kapatılıyor");
        return false;
    }
    return true;
}

// The UI's pass over this frame's input; `kapat` tells whether the input
// held a close request the UI did not take out.
PassOutput PencereDongusu::gecis(int genislik, int yukseklik, bool& kapat) {
    RawInput girdi = toplayici_.take(ui_yazilim::Rect{0, 0, static_cast<float>(genislik) / pixels_per_point,
                                                      static_cast<float>(yukseklik) / pixels_per_point});
    girdi.close_requested = std::exchange(kapatma_istendi_, false);
    girdi.monitor = ekran_siniri(pencere_);
    uygulama_.raw_input_hook(ui_, girdi);
    kapat = girdi.close_requested;
    PassOutput cikti = ui_.run_pass(std::move(girdi), pixels_per_point, [this] { uygulama_.update(ui_); });
    if (cikti.copied_text) SDL_SetClipboardText(cikti.copied_text->c_str());
    imlec_.uygula(cikti.mouse_cursor);
    return cikti;
}

// A frame is painted when it can be seen, or when a screenshot asks for it.
bool PencereDongusu::boyanir(const AppliedCommands& uygulanan, int genislik, int yukseklik) const {
    const bool goruntu_istendi = std::ranges::any_of(uygulanan.actions, [](const RequestedAction& eylem) {
        return std::holds_alternative<ScreenshotCommand>(eylem);
    });
    const bool kucuk = (SDL_GetWindowFlags(&pencere_) & SDL_WINDOW_MINIMIZED) != 0;
    return goruntu_istendi || (gorunur_ && genislik > 0 && yukseklik > 0 && !kucuk);
}

void PencereDongusu::vakti_geldiyse_kaydet() {
    if (Clock::now() - son_kayit_ < kayit_araligi_) return;
    son_kayit_ = Clock::now();
    uygulama_.save();
}

// Cut and copy reach the UI in the next frame; a paste and a screenshot
// need a painted frame (a skipped one drops them).
void PencereDongusu::istenenleri_yap(std::vector<RequestedAction> eylemler, bool boyandi) {
    std::optional<ui_yazilim::Image> goruntu;
    for (auto& eylem : eylemler) {
        std::visit(norvale::Overloaded{
                       [&](CutCommand&) { toplayici_.push(CutEvent{}); },
                       [&](CopyCommand&) { toplayici_.push(CopyEvent{}); },
                       [&](PasteCommand&) {
                           if (boyandi) toplayici_.paste_clipboard();
                       },
                       [&](ScreenshotCommand& istek) {
                           if (!boyandi) return;
                           if (!goruntu) goruntu = boyaci_.read_pixels();
                           istek.on_image(*goruntu);
                       },
                   },
                   eylem);
    }
    if (!eylemler.empty()) zamanlayici_.hemen(Clock::now());
}

}  // namespace

norvale::Result<void> olay_dongusunu_ayir() {
    if (dongu_kuruldu.exchange(true)) {
        return norvale::fail("Olay döngüsü kurulamadı: bu süreçte bir olay döngüsü zaten kuruldu");
    }
    return {};
}

std::optional<SDL_SystemCursor> sistem_imleci(int imgui_imleci) {
    switch (imgui_imleci) {
        case ImGuiMouseCursor_None: return std::nullopt;
        case ImGuiMouseCursor_TextInput: return SDL_SYSTEM_CURSOR_IBEAM;
        case ImGuiMouseCursor_ResizeAll: return SDL_SYSTEM_CURSOR_SIZEALL;
        case ImGuiMouseCursor_ResizeNS: return SDL_SYSTEM_CURSOR_SIZENS;
        case ImGuiMouseCursor_ResizeEW: return SDL_SYSTEM_CURSOR_SIZEWE;
        case ImGuiMouseCursor_ResizeNESW: return SDL_SYSTEM_CURSOR_SIZENESW;
        case ImGuiMouseCursor_ResizeNWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
        case ImGuiMouseCursor_Hand: return SDL_SYSTEM_CURSOR_HAND;
        case ImGuiMouseCursor_NotAllowed: return SDL_SYSTEM_CURSOR_NO;
        default: return SDL_SYSTEM_CURSOR_ARROW;
    }
}

void KareZamanlayici::istek(const RepaintRequest& istek, std::uint64_t gecen_gecisler) {
    if (repaint_still_wanted(istek, gecen_gecisler)) iste(istek.due);
}

void KareZamanlayici::iste(Clock::time_point zaman) { sonraki_ = sonraki_ ? std::min(*sonraki_, zaman) : zaman; }

bool KareZamanlayici::al(Clock::time_point simdi) {
    if (!sonraki_ || simdi < *sonraki_) return false;
    sonraki_.reset();
    return true;
}

std::optional<std::chrono::milliseconds> KareZamanlayici::bekleme(Clock::time_point simdi) const {
    if (!sonraki_) return std::nullopt;
    if (*sonraki_ <= simdi) return std::chrono::milliseconds(0);
    return std::chrono::ceil<std::chrono::milliseconds>(*sonraki_ - simdi);
}

void pencere_dongusunu_calistir(SDL_Window& pencere, Painter& boyaci, UiContext& ui, Uygulama& uygulama,
                                DonguAyarlari ayarlar) {
    PencereDongusu(pencere, boyaci, ui, uygulama, ayarlar).calistir();
}

}  // namespace qel_cizici
