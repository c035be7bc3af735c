// The renderer choice: the three renderers with their names and fall-back
// order, the record with which a caller describes one window, the state that
// the start procedure and the crash handler share, and the three small files
// that remember across starts which renderer worked and whether the last
// start or window run crashed.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qel_cizici {

// The variables a relaunch hands its child: the renderer to use, the
// parent to wait for, and the crash that made it relaunch.
inline constexpr std::string_view cizici_degiskeni = "QEL_CIZICI";
inline constexpr std::string_view ebeveyn_degiskeni = "QEL_CIZICI_EBEVEYN";
inline constexpr std::string_view dusme_degiskeni = "QEL_CIZICI_DUSME";

// The renderers, in their fall-back order. The values go into the files and
// into `QEL_CIZICI` of a relaunched child under their stored names, which
// the enumerators spell (the system's own names, so CamelCase).
// NOLINTNEXTLINE(readability-identifier-naming)
enum class Cizici : std::uint8_t { Gpu, OpenGl, Yazilim };

// "Gpu", "OpenGl", "Yazilim": what the files and `QEL_CIZICI` hold.
std::string_view kayit_adi(Cizici cizici);
// The name in every log line and user message. On this system the GPU
// renderer is Vulkan: "GPU (Vulkan)".
std::string_view gosterim_adi(Cizici cizici);
// The label of a probe thread ("yoklama-" + label fits Linux's 15 bytes):
// "Vulkan", "OpenGL"; the software renderer is never probed (empty).
std::string_view yoklama_etiketi(Cizici cizici);
// Trimmed, lower-cased (full Unicode) and looked up in the word table
// ("gpu", "dx12", "vulkan", "directx"; "gl", "opengl"; "cpu", "yazilim",
// "yazılım", "software"); anything else, the empty text included, is none.
std::optional<Cizici> cizici_adini_coz(std::string_view metin);
// `OpenGl` after `Gpu`, `Yazilim` after `OpenGl`, none after `Yazilim`.
std::optional<Cizici> sonraki_cizici(Cizici cizici);

// --- The window record ---------------------------------------------------

struct WindowSize {
    float width = 0;
    float height = 0;
    friend bool operator==(const WindowSize&, const WindowSize&) = default;
};

struct WindowIcon {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;  // width * height * 4 bytes, straight alpha
};

enum class WindowLevel : std::uint8_t { normal, always_on_top };

// The toolkit's description of a native window, handed to the window as the
// caller built it.
struct WindowLook {
    std::string title;
    std::optional<WindowSize> inner_size;
    std::optional<WindowSize> min_inner_size;
    std::optional<WindowSize> max_inner_size;
    bool resizable = true;
    bool decorations = true;  // off: borderless
    bool active = true;       // takes the focus when shown
    bool taskbar = true;      // has a taskbar entry
    WindowLevel level = WindowLevel::normal;
    bool mouse_passthrough = false;  // clicks go to the windows below
    std::optional<WindowIcon> icon;
};

// What every window caller hands over; the run takes ownership.
struct PencereAyarlari {
    WindowLook gorunum;
    // The window title, the application name given to the window layer and,
    // when the library was not started, the name of its fall-back directory.
    std::string baslik;
    bool ortala = false;           // open centred on its monitor
    bool pano_kisayollari = true;  // cut/copy/paste keys become clipboard input
    bool kalici = true;            // write the markers and the preference
};

// --- Process-wide state ----------------------------------------------------

// Where the crash handler finds its files and whether it may write them: the
// library directory and `kalici` of the first window run of the process.
struct DusmeAyarlari {
    std::filesystem::path dizin;
    bool kalici = false;
};

// Sets the record once; later calls change nothing. Whether this one set it.
bool dusme_ayarlarini_kur(DusmeAyarlari ayarlar);
// None until the first window run set it.
std::optional<DusmeAyarlari> dusme_ayarlari();

// The renderer whose window runs: none before the first run, never reset.
void etkin_ciziciyi_yaz(Cizici cizici);
std::optional<Cizici> etkin_cizici();

// Set when the window's exit callback runs or a GPU or OpenGL run returned:
// device losses are then expected and ignored. Returns the previous value.
bool kapanisi_bildir();
bool kapaniyor();

// --- Preference and marker files ---------------------------------------------

inline constexpr std::string_view tercih_dosyasi = "cizici";
inline constexpr std::string_view deneme_isareti = "cizici-deneniyor";
inline constexpr std::string_view dusme_isareti = "cizici-dusme";
// A preference older than this is dropped, so the GPU gets another chance.
inline constexpr std::chrono::seconds tercih_omru{2'592'000};

// `APPDATA` joined with `ad`, or the temporary directory joined with it.
std::filesystem::path kutuphane_dizini(std::string_view ad);

struct IsaretYollari {
    std::filesystem::path deneme;
    std::filesystem::path tercih;
};
// The attempt marker and the preference in the library directory: the data
// directory of the started library, else `kutuphane_dizini(baslik)`.
IsaretYollari isaret_yollari(const PencereAyarlari& pencere);
// The crash marker in the directory of `DusmeAyarlari`; none before it is set.
std::optional<std::filesystem::path> dusme_isareti_yolu();

// Fresh: modified in the future, or at most `tercih_omru` ago.
bool tercih_taze(std::filesystem::file_time_type degisim, std::filesystem::file_time_type simdi);
// The preference when the file is fresh and parses. A stale file is deleted
// (with an info line); one that does not parse stays.
std::optional<Cizici> tercihi_oku(const std::filesystem::path& yol);
// Writes the stored name, or deletes the file for none; errors are ignored.
void tercihi_yaz(const PencereAyarlari& pencere, std::optional<Cizici> cizici);
// Writes the preference beside the crash marker when `DusmeAyarlari` is set
// and `kalici`, and logs it; errors are ignored.
void tercihi_kalici_yaz(Cizici cizici);

// The crash marker's content: the stored name, a blank, Unix seconds.
std::string dusme_isareti_metni(Cizici cizici, std::int64_t unix_saniye);
// `sozcuk` read as an unsigned decimal fitting 64 bits: one leading "+",
// then digits only; none otherwise.
std::optional<std::uint64_t> isaretsiz_ondalik(std::string_view sozcuk);

// The last white-space-separated word that is an unsigned decimal fitting
// 64 bits (one leading "+" allowed); none without such a word.
std::optional<std::uint64_t> dusme_damgasi(std::string_view icerik);

// The crash handler's side, in the directory of `DusmeAyarlari` (nothing
// before it is set): the crash marker written when `kalici`, its stamp read
// back, and the attempt marker deleted whatever `kalici` says.
void dusme_isaretini_yaz(Cizici dusen, std::int64_t unix_saniye);
std::optional<std::uint64_t> dusme_isaretinin_damgasi();
void deneme_isaretini_sil();

// The attempt guard of one start of one renderer: it owns the attempt marker
// until the window has drawn its third frame at least 1.5 s after the guard
// was made, or until the attempt is finished. Copies share their state; all
// live on the window thread.
class BaslatmaDenemesi {
public:
    using Saat = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int gereken_kare = 3;
    static constexpr std::chrono::milliseconds gereken_sure{1500};

    // `isaret`: the marker to delete, none when the window is not `kalici`.
    BaslatmaDenemesi(std::optional<std::filesystem::path> isaret, Saat saat = std::chrono::steady_clock::now);

    // Called for every frame the window draws.
    void kare();
    // Ends the attempt: deletes the marker unless that was done already.
    void bitir();
    bool bitti() const;

private:
    struct Durum {
        bool bitti = false;
        int kareler = 0;
    };
    std::optional<std::filesystem::path> isaret_;
    Saat saat_;
    std::chrono::steady_clock::time_point baslangic_;
    std::shared_ptr<Durum> durum_;
};

// Writes the attempt marker when `kalici` and returns its guard.
BaslatmaDenemesi denemeyi_baslat(const PencereAyarlari& pencere, Cizici cizici);

}  // namespace qel_cizici
