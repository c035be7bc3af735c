#include "qel-cizici/gunluk.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <SDL.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/panik.hpp"
#include "qel-cizici/secim.hpp"
#include "qel-cizici/set_once.hpp"

namespace qel_cizici {
namespace {

namespace log = norvale::log;
namespace fs = std::filesystem;

constexpr std::string_view log_target = "qel_cizici::gunluk";
constexpr std::string_view secim_target = "qel_cizici::secim";
constexpr std::string_view dusme_target = "qel_cizici::dusme";
constexpr int ebeveyn_bekleme_ms = 10'000;

SetOnce<CiziciAyarlari>& kayit() {
    static SetOnce<CiziciAyarlari> k;
    return k;
}
std::atomic<bool> g_yeniden_baslatildi{false};

// Writes whole lines under one lock, so lines of different threads never
// interleave; a write error drops the rest of the line.
class GunlukYazici final : public log::Backend {
public:
    explicit GunlukYazici(int fd) : fd_(fd) {}
    ~GunlukYazici() override {
        if (fd_ >= 0) ::close(fd_);
    }
    GunlukYazici(const GunlukYazici&) = delete;
    GunlukYazici& operator=(const GunlukYazici&) = delete;

    bool accepts(log::Level level, std::string_view target) const override {
        return gunluk_kaydi_yazilir(level, target);
    }
    void write(log::Level level, std::string_view line) override {
        const std::string satir = gunluk_satiri(std::chrono::system_clock::now(), level, line);
        std::lock_guard kilit(kilit_);
        if (fd_ < 0) return;
        // A line the file cannot take is lost; logging has nowhere to report it.
        static_cast<void>(norvale::files::write_all(fd_, satir));
    }
    // Each line is already written whole; taking the lock waits for a line
    // another thread is writing.
    void flush() override { std::lock_guard kilit(kilit_); }

private:
    int fd_;
    std::mutex kilit_;
};

int gunluk_dosyasini_ac(const fs::path& yol) {
    int bayraklar = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    struct stat bilgi {};
    if (::stat(yol.c_str(), &bilgi) == 0 && static_cast<std::uintmax_t>(bilgi.st_size) > gunluk_siniri) {
        bayraklar |= O_TRUNC;
    }
    return ::open(yol.c_str(), bayraklar, 0600);
}

std::string_view seviye_adi(log::Level level) {
    switch (level) {
        case log::Level::error: return "ERROR";
        case log::Level::warn: return "WARN ";
        case log::Level::info: return "INFO ";
        case log::Level::debug: return "DEBUG";
        case log::Level::trace: return "TRACE";
        case log::Level::off: break;
    }
    return "OFF  ";
}

void ortamdan_sil(std::string_view ad) {
    if (::unsetenv(std::string(ad).c_str()) != 0) panik(fmt::format("{} ortamdan silinemedi", ad));
}

// Waits until the process ends or the time is up; a process that is already
// gone cannot be opened and is not waited for.
void surecin_bitmesini_bekle(std::uint32_t pid, int sinir_ms) {
    const int fd = static_cast<int>(::syscall(SYS_pidfd_open, static_cast<pid_t>(pid), 0));
    if (fd < 0) return;
    pollfd bitti{fd, POLLIN, 0};
    while (::poll(&bitti, 1, sinir_ms) < 0 && errno == EINTR) {
    }
    ::close(fd);
}

void ebeveyni_bekle() {
    const auto deger = metin_ortami(ebeveyn_degiskeni);
    if (!deger) return;
    const auto pid = ebeveyn_kimligi_coz(*deger);
    if (!pid) return;
    ortamdan_sil(ebeveyn_degiskeni);
    g_yeniden_baslatildi.store(true);
    const auto cizici = metin_ortami(cizici_degiskeni);
    log::info(secim_target, fmt::format("Çizici değiştirilerek yeniden başlatıldı ({}); önceki süreç ({}) bekleniyor.",
                                        cizici.value_or("?"), *pid));
    surecin_bitmesini_bekle(*pid, ebeveyn_bekleme_ms);
}

void dusmeyi_bildir() {
    const auto deger = metin_ortami(dusme_degiskeni);
    if (!deger) return;
    const std::string dusme(*deger);
    ortamdan_sil(dusme_degiskeni);
    const auto bildirim = dusme_bildirimi_coz(dusme, metin_ortami(cizici_degiskeni));
    log::warn(dusme_target, fmt::format("Önceki süreç {} düştüğü için {} ile açılıyor. Sebep: {}", bildirim.dusen,
                                        bildirim.simdiki, bildirim.sebep));
    const std::string ad = uygulama_adi();
    bilgi_kutusu(ad, fmt::format("{}: ekran kartı çizicisi düştü, uygulama yeniden açıldı.\n\nEkran kartı aygıtı "
                                 "oturum ortasında kayboldu. Sürücü sıfırlanması, uyku/uyanma ya da sürücü "
                                 "güncellemesi bunu yapabilir; uygulamadan kaynaklanan bir hata değildir.\n\nUygulama "
                                 "{} yerine {} ile çalışıyor.\n\nSebep: {}{}",
                                 ad, bildirim.dusen, bildirim.simdiki, bildirim.sebep, ayrinti_metni()));
}

// The file is opened only for a process without a logger of its own; a
// file that cannot be opened leaves a writer that drops its lines.
void gunlugu_kur() {
    const auto yol = gunluk_dosyasi_yolu();
    (void)log::install_backend_if_none(
        [&] { return std::make_shared<GunlukYazici>(yol ? gunluk_dosyasini_ac(*yol) : -1); });
}

void panik_kancasini_kur(const CiziciAyarlari& ayarlar) {
    auto durum = std::make_shared<PanikKancaDurumu>();
    durum->uygulama_adi = ayarlar.uygulama_ismi;
    durum->onceki = panik_kancasi_degistir([durum](const PanikBilgisi& bilgi) { panik_bildir(*durum, bilgi); });
}

// An exception that leaves a thread or main goes the way of a panic: logged
// with a backtrace and shown, before the process aborts. A `Panik` already
// went through the hook where it was raised.
[[noreturn]] void yakalanmamis_istisna() {
    std::string ileti = "yakalanmamış istisna";
    bool bildirildi = false;
    if (const auto istisna = std::current_exception()) {
        try {
            std::rethrow_exception(istisna);
        } catch (const Panik&) {
            bildirildi = true;
        } catch (const std::exception& hata) {
            ileti = fmt::format("yakalanmamış istisna: {}", hata.what());
        } catch (...) {
        }
    }
    if (!bildirildi) {
        try {
            panik(ileti);
        } catch (const Panik&) {
        }
    }
    log::flush();
    std::abort();
}

std::mutex& kutu_kilidi() {
    static std::mutex kilit;
    return kilit;
}

// Whether a display names itself to this process. Without one SDL's box
// falls back to zenity where it is installed, which fails on no display
// and is still taken for a shown box, so the text would be lost.
bool ekran_var() {
    for (const char* ad : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* deger = std::getenv(ad);
        if (deger != nullptr && *deger != '\0') return true;
    }
    return false;
}

void sdl_kutusu(BoxKind kind, std::string_view baslik, std::string_view metin) {
    const Uint32 bayrak = kind == BoxKind::error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION;
    const std::string b(baslik);
    const std::string m(metin);
    if (ekran_var() && SDL_ShowSimpleMessageBox(bayrak, b.c_str(), m.c_str(), nullptr) == 0) return;
    // No display: the text goes where a terminal user sees it, and nothing blocks.
    const std::string satir = m + "\n";
    [[maybe_unused]] const auto yazilan = ::write(STDERR_FILENO, satir.data(), satir.size());
}

KutuIslevi& kutu_islevi() {
    static KutuIslevi islev = sdl_kutusu;
    return islev;
}

void kutu_goster(BoxKind kind, std::string_view baslik, std::string_view metin) {
    KutuIslevi islev;
    {
        std::lock_guard kilit(kutu_kilidi());
        islev = kutu_islevi();
    }
    if (islev) islev(kind, baslik, metin);
}

}  // namespace

std::optional<std::string_view> metin_ortami(std::string_view ad) {
    const char* deger = std::getenv(std::string(ad).c_str());
    if (deger == nullptr || !norvale::text::is_valid_utf8(deger)) return std::nullopt;
    return std::string_view(deger);
}

void cizici_baslat(CiziciAyarlari ayarlar) {
    std::error_code yok_sayilan;
    fs::create_directories(ayarlar.veri_dizini, yok_sayilan);
    (void)kayit().set(ayarlar);
    kendi_programini_kaydet();
    gunlugu_kur();
    panik_kancasini_kur(ayarlar);
    std::set_terminate(yakalanmamis_istisna);
    log::info(log_target, fmt::format("{} {} başlıyor ({} {}, pid {})", ayarlar.uygulama_ismi, ayarlar.surum_metni,
                                      "linux", "x86_64", ::getpid()));
    ebeveyni_bekle();
    dusmeyi_bildir();
}

void olumcul_hata_cik(std::string_view metin) {
    log::error(log_target, fmt::format("Başlatılamadı: {}", metin));
    const std::string ad = uygulama_adi();
    hata_kutusu(ad, fmt::format("{} başlatılamadı:\n\n{}{}", ad, metin, ayrinti_metni()));
    gunlugu_bosalt_ve_cik(1);
}

void gunlugu_bosalt_ve_cik(int kod) {
    log::flush();
    ::_exit(kod);
}

std::optional<CiziciAyarlari> kutuphane_ayarlari() { return kayit().get(); }

bool yeniden_baslatildi_mi() { return g_yeniden_baslatildi.load(); }

std::optional<fs::path> gunluk_dosyasi_yolu() {
    const auto ayarlar = kutuphane_ayarlari();
    if (!ayarlar) return std::nullopt;
    return ayarlar->veri_dizini / (norvale::text::to_lower(ayarlar->uygulama_ismi) + ".log");
}

std::string uygulama_adi() {
    auto ayarlar = kutuphane_ayarlari();
    return ayarlar ? std::move(ayarlar->uygulama_ismi) : std::string("Uygulama");
}

std::string ayrinti_metni() {
    const auto yol = gunluk_dosyasi_yolu();
    return yol ? fmt::format("\n\nAyrıntılar: {}", yol->string()) : std::string();
}

KutuIslevi kutu_islevini_degistir(KutuIslevi islev) {
    std::lock_guard kilit(kutu_kilidi());
    return std::exchange(kutu_islevi(), std::move(islev));
}

void hata_kutusu(std::string_view baslik, std::string_view metin) { kutu_goster(BoxKind::error, baslik, metin); }
void bilgi_kutusu(std::string_view baslik, std::string_view metin) { kutu_goster(BoxKind::information, baslik, metin); }

bool gunluk_kaydi_yazilir(log::Level level, std::string_view target) {
    switch (level) {
        case log::Level::error:
        case log::Level::warn: return true;
        case log::Level::info: return target.starts_with("qel") || target.starts_with("ui_yazilim");
        case log::Level::debug:
        case log::Level::trace:
        case log::Level::off: break;
    }
    return false;
}

std::string gunluk_satiri(std::chrono::system_clock::time_point zaman, log::Level level, std::string_view line) {
    const auto saniye = std::chrono::duration_cast<std::chrono::seconds>(zaman.time_since_epoch()).count();
    const std::time_t t = saniye < 0 ? 0 : static_cast<std::time_t>(saniye);
    std::tm utc{};
    ::gmtime_r(&t, &utc);
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}Z {} {}\n", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                       utc.tm_hour, utc.tm_min, utc.tm_sec, seviye_adi(level), line);
}

std::optional<std::uint32_t> ebeveyn_kimligi_coz(std::string_view metin) {
    if (metin.starts_with('+')) metin.remove_prefix(1);
    if (metin.empty() || metin.size() > 10 || metin.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    const std::uint64_t deger = std::stoull(std::string(metin));
    if (deger > UINT32_MAX) return std::nullopt;
    return static_cast<std::uint32_t>(deger);
}

DusmeBildirimi dusme_bildirimi_coz(std::string_view dusme, std::optional<std::string_view> cizici) {
    const auto bosluk = dusme.find(' ');
    const std::string_view ad = dusme.substr(0, bosluk);
    const std::string_view sebep = bosluk == std::string_view::npos ? "bildirilmedi" : dusme.substr(bosluk + 1);
    const auto dusen = cizici_adini_coz(ad);
    const auto simdiki = cizici ? cizici_adini_coz(*cizici) : std::nullopt;
    return {std::string(dusen ? gosterim_adi(*dusen) : "GPU çizicisi"),
            std::string(simdiki ? gosterim_adi(*simdiki) : "başka bir çizici"), std::string(sebep)};
}

}  // namespace qel_cizici
