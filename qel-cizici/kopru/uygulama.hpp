// The application a window shows, whatever renderer draws it, and the
// bridge that wraps it for a GPU or OpenGL run: the one-shot creator taken
// from a shared slot, the attempt guard, the developer options and the
// simulated device loss around the program's own four operations; and the
// symbol font every window's font set-up adds.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/arayuz/fonts.hpp"
#include "qel-cizici/gelistirici.hpp"
#include "qel-cizici/secim.hpp"

namespace qel_cizici {

// What a window of the program implements.
class Uygulama {
public:
    Uygulama() = default;
    virtual ~Uygulama() = default;
    Uygulama(const Uygulama&) = delete;
    Uygulama& operator=(const Uygulama&) = delete;

    // Runs the window's UI for one pass; the context's toolkit is current.
    virtual void update(UiContext& ui) = 0;
    // May change the frame's raw input before the pass.
    virtual void raw_input_hook(UiContext& /*ui*/, RawInput& /*input*/) {}
    // Persists whatever the window keeps.
    virtual void save() {}
    // Once, when the window's loop ends.
    virtual void on_exit() {}
};

// Builds the window's application once the window exists.
using UygulamaKurucusu = std::function<std::unique_ptr<Uygulama>(UiContext&)>;

// The creator, shared by the attempts of one run: whoever takes it builds
// the application; a full slot after a failed attempt proves nothing was built.
class KurucuYuvasi {
public:
    explicit KurucuYuvasi(UygulamaKurucusu kurucu) : kurucu_(std::move(kurucu)) {}
    std::optional<UygulamaKurucusu> al();
    bool dolu() const { return kurucu_.has_value(); }

private:
    std::optional<UygulamaKurucusu> kurucu_;
};

// The developer options' part of a frame, on every renderer: after the
// program's UI the size and the screenshot when they are due (the image
// written, then the process ended) and the next frame asked for; before the
// pass the automatic scroll, and with a screenshot asked for, the endless
// animations held.
void gelistirici_karesi(GelistiriciAyarlari& ayarlar, UiContext& ui);
void gelistirici_girdisi(GelistiriciAyarlari& ayarlar, UiContext& ui, RawInput& input);

// The bridge around the program's application for one GPU or OpenGL run.
class KopruUygulamasi final : public Uygulama {
public:
    KopruUygulamasi(BaslatmaDenemesi deneme, std::optional<GelistiriciAyarlari> gelistirici,
                    std::unique_ptr<Uygulama> ic);

    // The frame hook: the program's UI, the developer options' step, the
    // attempt guard's frame and the simulated device loss.
    void update(UiContext& ui) override;
    void raw_input_hook(UiContext& ui, RawInput& input) override;
    void save() override;
    // Sets `kapaniyor` first, so a device loss while the window goes away is
    // ignored, and finishes the attempt guard.
    void on_exit() override;

private:
    BaslatmaDenemesi deneme_;
    std::optional<GelistiriciAyarlari> gelistirici_;
    std::unique_ptr<Uygulama> ic_;
};

// The clear colour of every GPU and OpenGL window, premultiplied.
inline constexpr std::array<float, 4> kopru_temizleme_rengi{8.0F / 255, 8.0F / 255, 8.0F / 255, 180.0F / 255};

// The creator a GPU or OpenGL run hands its window: logs "Çizici başlatıldı:
// {}", fails under `QEL_CIZICI_DENEME_HATA` (any value) with the creator
// left in its slot, fails with "uygulama zaten başlatıldı" once the slot
// is empty, else builds the program's application inside the bridge.
norvale::Result<std::unique_ptr<Uygulama>> uygulamayi_baslat(UiContext& ui, KurucuYuvasi& yuva, Cizici cizici,
                                                             BaslatmaDenemesi deneme);

// A font file's whole bytes, or nothing when it cannot be read.
using FontFileReader = std::function<std::optional<std::vector<std::uint8_t>>(const std::string& path)>;

// Adds the first symbol font of this system's candidates that `read` reads
// whole as "qel-simge" (face 0), the last fall-back of every family that
// lacks it; definitions that hold it already, or no readable candidate,
// stay as they are.
void simge_yazitipi_ekle(FontDefinitions& tanimlar, const FontFileReader& read);

}  // namespace qel_cizici
