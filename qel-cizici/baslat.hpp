// The start's choice rules: which renderers a window run tries and in which
// order (forced by `QEL_CIZICI`, moved on by the attempt marker of a start
// that crashed, started later by the preference), and how its attempts end:
// a success, a next renderer, an error, a relaunch with the software
// renderer, or the software renderer in this process. The decisions are plain
// functions over what was found; reading the environment and the files, and
// logging, happen at the edge (`deneme_listesini_kur`).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/log.hpp"
#include "qel-cizici/secim.hpp"

namespace qel_cizici {

// A line the start logs under `qel_cizici::secim`.
struct GunlukSatiri {
    norvale::log::Level seviye = norvale::log::Level::info;
    std::string metin;
    friend bool operator==(const GunlukSatiri&, const GunlukSatiri&) = default;
};

// The crash handler's directory: the started library's data directory, else
// the library directory under the title; with the first window's `kalici`.
// Set by the first window run of the process, kept by every later one.
void dusme_ayarlarini_hazirla(const PencereAyarlari& pencere);

// --- The order of attempts ----------------------------------------------------

// `QEL_CIZICI` as text (none: unset or not UTF-8). A renderer it names is
// tried alone, then the software renderer (none after a forced GPU's
// failure goes to OpenGL); a word that names none is warned about and the
// usual order goes on (`liste` none).
struct OrtamSecimi {
    std::optional<std::vector<Cizici>> liste;
    std::optional<GunlukSatiri> satir;
};
OrtamSecimi ortam_secimi(std::optional<std::string_view> deger);

// The attempt marker a crashed start left: for "Gpu" or "OpenGl" the next
// renderer becomes the preference, for "Yazilim" the preference is deleted
// (`yeni_tercih` none), anything else changes nothing (none).
struct IsaretKarari {
    GunlukSatiri satir;
    std::optional<Cizici> yeni_tercih;
};
std::optional<IsaretKarari> isaret_karari(std::string_view icerik);

// The rest of Gpu, OpenGl, Yazilim from the preferred renderer (from Gpu
// without one); the line naming the preference only when `kalici` and it
// moved the start.
struct TercihKarari {
    std::vector<Cizici> liste;
    std::optional<GunlukSatiri> satir;
};
TercihKarari tercih_karari(std::optional<Cizici> tercih, const std::filesystem::path& yol, bool kalici);

// Reads `QEL_CIZICI`; without a forced list and when `kalici`, consumes the
// attempt marker (deleted once read) and writes or deletes the preference
// as it says; then reads the preference. Logs each decision and returns
// the list to try, which always ends with `Yazilim`.
std::vector<Cizici> deneme_listesini_kur(const PencereAyarlari& pencere);

// Probes are skipped while `QEL_CIZICI` is present at all, whatever its
// value (a forced or a broken choice alike).
bool yoklamalar_atlanir();

// --- The attempts ---------------------------------------------------------------

// What one call's attempts gathered.
struct Denemeler {
    // "{display name}: {text}" of each refusal and failed start.
    std::vector<std::string> sebepler;
    // A GPU or OpenGL run failed before the application was built.
    bool baslatma_basarisiz = false;
};

// A probe that refused `cizici`: its reason is kept and the warning returned.
GunlukSatiri yoklama_reddi(Denemeler& denemeler, Cizici cizici, std::string_view metin);

// Unless probes are skipped: probes `cizici` (GPU or OpenGL) on its thread
// and logs the outcome; a refusal is kept in `denemeler`. Whether the
// attempt goes on to its run.
bool yoklamadan_gecti(Denemeler& denemeler, Cizici cizici);

enum class CalismaSonu : std::uint8_t {
    basari,   // the window ran and closed: the call succeeds
    sonraki,  // failed before the application was built: try the next renderer
    hata,     // failed after it was built: the call fails with `hata`
};
struct CalismaKarari {
    CalismaSonu sonu = CalismaSonu::basari;
    std::optional<GunlukSatiri> satir;
    std::string hata;
};
// After a GPU or OpenGL run returned, `hata` its error text when it failed,
// and `kurucu_yuvada` whether the application's creator is still unused.
CalismaKarari calisma_karari(Denemeler& denemeler, Cizici cizici, const std::optional<std::string>& hata,
                             bool kurucu_yuvada);

// Once the software entry is reached: relaunch with it when a GPU or
// OpenGL run failed to start, else it runs in this process.
bool yeniden_baslatilmali(const Denemeler& denemeler);
std::string yeniden_baslatma_uyarisi(const Denemeler& denemeler);
std::string yeniden_baslatilamadi_hatasi(const Denemeler& denemeler, std::string_view hata);
// The software entry's refusal without an application to build.
std::string yazilim_baslatilamadi_hatasi(const Denemeler& denemeler);

// The relaunch: writes the software preference when `kalici`, starts the
// child with `Yazilim` and ends this process with 0; returns only the error
// when the child could not start.
std::string yazilimla_yeniden_baslat(const PencereAyarlari& pencere, const Denemeler& denemeler);

}  // namespace qel_cizici
