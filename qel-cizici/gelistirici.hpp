// Developer options and test hooks: a few environment variables drive a
// window without a user. They give it a size, scroll it once, write a
// screenshot of it to a PNG file (after which the window loop ends the
// process), or make a GPU or OpenGL window lose its device at a chosen frame.
// The options are read once per window run and applied by every frame.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "qel-cizici/secim.hpp"
#include "qel-cizici/ui-yazilim/primitives.hpp"

namespace qel_cizici {

// QEL_CIZICI_GORUNTU_SN absent or unreadable.
inline constexpr float varsayilan_goruntu_gecikmesi = 2.5F;
// Each timed step waits at least this long after the start.
inline constexpr std::chrono::milliseconds boyut_gecikmesi{500};
inline constexpr std::chrono::seconds kaydirma_gecikmesi{1};
// While options exist, every frame asks for the next one this much later, so
// the timed steps come due without user input.
inline constexpr std::chrono::milliseconds gelistirici_yeniden_cizim{100};

// Where the automatic scroll happens.
enum class KaydirmaKipi : std::uint8_t {
    ekran_ortasi,  // at the centre of the window's screen area
    konumda,       // at `kaydirma_konumu`
    yok,           // no scroll
};

struct Nokta {
    float x = 0;
    float y = 0;
    friend bool operator==(const Nokta&, const Nokta&) = default;
};

struct GelistiriciAyarlari {
    std::optional<std::filesystem::path> goruntu_yolu;       // QEL_CIZICI_GORUNTU
    float goruntu_gecikmesi = varsayilan_goruntu_gecikmesi;  // seconds, QEL_CIZICI_GORUNTU_SN
    float kaydirma_miktari = 0;                              // lines, QEL_CIZICI_KAYDIR
    KaydirmaKipi kaydirma_kipi = KaydirmaKipi::yok;
    Nokta kaydirma_konumu;            // points, QEL_CIZICI_KAYDIR_KONUM
    std::optional<WindowSize> boyut;  // inner size in points, QEL_CIZICI_BOYUT
    std::chrono::steady_clock::time_point baslangic;
    // Each timed step fires once per window run.
    bool boyut_gonderildi = false;
    bool kaydirma_yapildi = false;
    bool goruntu_istendi = false;
};

// Reads QEL_CIZICI_GORUNTU (and only with it QEL_CIZICI_GORUNTU_SN),
// QEL_CIZICI_BOYUT ("{w}x{h}", split at the first lower-case "x"),
// QEL_CIZICI_KAYDIR and QEL_CIZICI_KAYDIR_KONUM ("{x},{y}"). Numbers are
// decimal f32 read whole, without trimming; in the delay every "," counts
// as ".". A value that is not UTF-8 counts as absent, an unreadable number
// falls back silently. None when no screenshot, size or scroll applies.
std::optional<GelistiriciAyarlari> gelistirici_ayarlarini_oku(
    std::chrono::steady_clock::time_point simdi = std::chrono::steady_clock::now());

// What one frame has to do for the options, besides asking for the next
// frame after `gelistirici_yeniden_cizim`.
struct GelistiriciAdimi {
    std::optional<WindowSize> boyut;               // send as the inner size
    std::optional<std::filesystem::path> goruntu;  // take a screenshot for `ekran_goruntusu_yaz`
    friend bool operator==(const GelistiriciAdimi&, const GelistiriciAdimi&) = default;
};
// The per-frame step, after the application's UI: the size once at 0.5 s,
// the screenshot once its delay has passed (a negative delay: the first
// frame). A clock that went backwards counts as no time passed.
GelistiriciAdimi gelistirici_adimi(GelistiriciAyarlari& ayarlar, std::chrono::steady_clock::time_point simdi);

// One automatic scroll: a pointer move to (x, y), then a wheel of `satir`
// lines vertically, without modifier keys.
struct Kaydirma {
    Nokta konum;
    float satir = 0;
    friend bool operator==(const Kaydirma&, const Kaydirma&) = default;
};
// Before the frame's UI: the scroll once, in the first frame at least 1 s
// after the start; at the centre of `ekran` in its mode, (0, 0) without one.
std::optional<Kaydirma> kaydirma_olayi(GelistiriciAyarlari& ayarlar, std::chrono::steady_clock::time_point simdi,
                                       const std::optional<ui_yazilim::Rect>& ekran);

// --- The screenshot ---------------------------------------------------------

// The image, premultiplied RGBA in, as a PNG file: straight alpha, 8-bit
// RGBA, one zlib stream of stored (uncompressed) deflate blocks.
std::string png_kodla(const ui_yazilim::Image& goruntu);
// Writes the PNG to `yol` (created or replaced) and logs the outcome; a
// failure is only logged. Ending the process is the caller's.
void ekran_goruntusu_yaz(const std::filesystem::path& yol, const ui_yazilim::Image& goruntu);

// --- The simulated device loss -------------------------------------------------

// QEL_CIZICI_DENEME_DUSME: an unsigned 32-bit decimal, white space around it
// ignored, one leading "+" allowed; read once per process.
std::optional<std::uint32_t> deneme_dusme_karesi();
std::optional<std::uint32_t> deneme_dusme_karesini_coz(std::string_view metin);
// For every frame of a GPU or OpenGL window: counts the process's frames
// and, at the frame QEL_CIZICI_DENEME_DUSME names, hands a simulated device
// loss to the crash handler (0 never fires).
void deneme_dusme_adimi();
// The process's count of GPU and OpenGL frames so far, never reset.
std::uint32_t kare_sayaci();

}  // namespace qel_cizici
