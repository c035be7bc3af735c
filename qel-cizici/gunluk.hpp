// The library's start, its log file and its message boxes: `cizici_baslat`
// records who the library serves, installs its log writer (only in a process
// that has none), its panic hook and its terminate handler, and in a
// relaunched process waits for the old one and explains the relaunch;
// `olumcul_hata_cik` is the fatal report of a failed run step. The library
// ends the process itself only through `gunlugu_bosalt_ve_cik`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/log.hpp"

namespace qel_cizici {

// What the program's main starts the library with.
struct CiziciAyarlari {
    std::string uygulama_ismi;
    std::string surum_metni;
    std::filesystem::path veri_dizini;
};

// Main calls this once, first, after its own logger if it has one. In a
// relaunched process it returns only after the user closed the crash notice.
void cizici_baslat(CiziciAyarlari ayarlar);
// Logs "Başlatılamadı: {}", shows it in the error box and exits with 1.
[[noreturn]] void olumcul_hata_cik(std::string_view metin);
// Flushes the log and ends the process at once (`_exit`): threads that are
// never joined cannot race the static destructors.
[[noreturn]] void gunlugu_bosalt_ve_cik(int kod);

// The start record; none before `cizici_baslat`.
std::optional<CiziciAyarlari> kutuphane_ayarlari();
// Whether `cizici_baslat` found this process to be a relaunched child.
bool yeniden_baslatildi_mi();
// The lower-cased application name + ".log" in the data directory.
std::optional<std::filesystem::path> gunluk_dosyasi_yolu();
// The application name, "Uygulama" before the start.
std::string uygulama_adi();
// "\n\nAyrıntılar: {}" with the log file's path, or empty without one.
std::string ayrinti_metni();

// --- Message boxes --------------------------------------------------------

enum class BoxKind : std::uint8_t { error, information };
using KutuIslevi = std::function<void(BoxKind kind, std::string_view baslik, std::string_view metin)>;

// Installs the function that shows the boxes and returns the one it replaces
// (tests record them). The first one is SDL's simple message box without a
// parent; where no box can be shown, the text goes to standard error.
KutuIslevi kutu_islevini_degistir(KutuIslevi islev);
// Each returns when the box is closed.
void hata_kutusu(std::string_view baslik, std::string_view metin);
void bilgi_kutusu(std::string_view baslik, std::string_view metin);

// --- The log writer of a process without its own logger ---------------------

// Errors and warnings always; information only for the library's targets
// ("qel…") and the rasterizer's ("ui_yazilim…"); nothing more verbose.
bool gunluk_kaydi_yazilir(norvale::log::Level level, std::string_view target);
// "2026-01-05 07:08:09Z INFO  " + `line` + "\n": UTC seconds (before 1970
// reads as 1970-01-01 00:00:00), the level padded to five columns.
std::string gunluk_satiri(std::chrono::system_clock::time_point zaman, norvale::log::Level level,
                          std::string_view line);
// Files larger than this are emptied when the library opens them.
inline constexpr std::uintmax_t gunluk_siniri = 2'097'152;

// --- The relaunched child's environment ---------------------------------------

// The variable, when it is set and valid UTF-8: what every variable of the
// library reads as present.
std::optional<std::string_view> metin_ortami(std::string_view ad);

// A parent id as `QEL_CIZICI_EBEVEYN` holds it: unsigned 32-bit decimal, one
// leading "+" allowed.
std::optional<std::uint32_t> ebeveyn_kimligi_coz(std::string_view metin);

// What the crash notice of a relaunched child says.
struct DusmeBildirimi {
    std::string dusen;    // display name of the renderer that crashed
    std::string simdiki;  // display name of the renderer now in use
    std::string sebep;
};
// From `QEL_CIZICI_DUSME` ("{name} {reason}", the reason "bildirilmedi"
// when there is none) and `QEL_CIZICI` (none when unset).
DusmeBildirimi dusme_bildirimi_coz(std::string_view dusme, std::optional<std::string_view> cizici);

}  // namespace qel_cizici
