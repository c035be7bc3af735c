#include "qel-cizici/secim.hpp"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <utility>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/set_once.hpp"

namespace qel_cizici {
namespace {

namespace log = norvale::log;
namespace fs = std::filesystem;

constexpr std::string_view log_target = "qel_cizici::secim";

struct Adlar {
    std::string_view kayit;
    std::string_view gosterim;
    std::string_view yoklama;
};

constexpr std::array<Adlar, 3> adlar{{
    {"Gpu", "GPU (Vulkan)", "Vulkan"},
    {"OpenGl", "OpenGL", "OpenGL"},
    {"Yazilim", "yazılım çizicisi (CPU)", ""},
}};

const Adlar& adlari(Cizici cizici) { return adlar.at(static_cast<std::size_t>(cizici)); }

struct Sozcuk {
    std::string_view sozcuk;
    Cizici cizici;
};

constexpr std::array<Sozcuk, 10> sozcukler{{
    {"gpu", Cizici::Gpu},
    {"dx12", Cizici::Gpu},
    {"vulkan", Cizici::Gpu},
    {"directx", Cizici::Gpu},
    {"gl", Cizici::OpenGl},
    {"opengl", Cizici::OpenGl},
    {"cpu", Cizici::Yazilim},
    {"yazilim", Cizici::Yazilim},
    {"yazılım", Cizici::Yazilim},
    {"software", Cizici::Yazilim},
}};

// Zero is none; otherwise the value plus one.
std::atomic<std::uint8_t> g_etkin{0};
std::atomic<bool> g_kapaniyor{false};

SetOnce<DusmeAyarlari>& dusme_kaydi() {
    static SetOnce<DusmeAyarlari> kayit;
    return kayit;
}

// Every write and delete of these files ignores its errors: a read-only or
// missing directory only disables the memory of choices.
void dosyaya_yaz(const fs::path& yol, std::string_view icerik) {
    std::error_code yok_sayilan;
    fs::create_directories(yol.parent_path(), yok_sayilan);
    std::ofstream dosya(yol, std::ios::binary | std::ios::trunc);
    dosya << icerik;
}

void sil(const fs::path& yol) {
    std::error_code yok_sayilan;
    fs::remove(yol, yok_sayilan);
}

// A missing or unreadable file reads as absent.
std::optional<std::string> oku(const fs::path& yol) {
    auto icerik = norvale::files::read_file(yol);
    if (!icerik) return std::nullopt;
    return std::move(*icerik);
}

fs::path kutuphane_dizini_for(const PencereAyarlari& pencere) {
    if (auto ayarlar = kutuphane_ayarlari()) return ayarlar->veri_dizini;
    return kutuphane_dizini(pencere.baslik);
}

}  // namespace

std::optional<std::uint64_t> isaretsiz_ondalik(std::string_view sozcuk) {
    if (sozcuk.starts_with('+')) sozcuk.remove_prefix(1);
    if (sozcuk.empty() || sozcuk.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint64_t deger = 0;
    const auto [son, hata] = std::from_chars(sozcuk.data(), sozcuk.data() + sozcuk.size(), deger);
    if (hata != std::errc{} || son != sozcuk.data() + sozcuk.size()) return std::nullopt;
    return deger;
}

std::string_view kayit_adi(Cizici cizici) { return adlari(cizici).kayit; }
std::string_view gosterim_adi(Cizici cizici) { return adlari(cizici).gosterim; }
std::string_view yoklama_etiketi(Cizici cizici) { return adlari(cizici).yoklama; }

std::optional<Cizici> cizici_adini_coz(std::string_view metin) {
    const std::string kucuk = norvale::text::to_lower(norvale::text::trim_space(metin));
    for (const auto& [sozcuk, cizici] : sozcukler) {
        if (kucuk == sozcuk) return cizici;
    }
    return std::nullopt;
}

std::optional<Cizici> sonraki_cizici(Cizici cizici) {
    switch (cizici) {
        case Cizici::Gpu: return Cizici::OpenGl;
        case Cizici::OpenGl: return Cizici::Yazilim;
        case Cizici::Yazilim: break;
    }
    return std::nullopt;
}

bool dusme_ayarlarini_kur(DusmeAyarlari ayarlar) { return dusme_kaydi().set(std::move(ayarlar)); }

std::optional<DusmeAyarlari> dusme_ayarlari() { return dusme_kaydi().get(); }

void etkin_ciziciyi_yaz(Cizici cizici) { g_etkin.store(static_cast<std::uint8_t>(static_cast<int>(cizici) + 1)); }

std::optional<Cizici> etkin_cizici() {
    const auto deger = g_etkin.load();
    if (deger == 0) return std::nullopt;
    return static_cast<Cizici>(deger - 1);
}

bool kapanisi_bildir() { return g_kapaniyor.exchange(true); }
bool kapaniyor() { return g_kapaniyor.load(); }

fs::path kutuphane_dizini(std::string_view ad) {
    const char* appdata = std::getenv("APPDATA");
    const fs::path taban = appdata != nullptr ? fs::path(appdata) : fs::temp_directory_path();
    return taban / std::string(ad);
}

IsaretYollari isaret_yollari(const PencereAyarlari& pencere) {
    const fs::path dizin = kutuphane_dizini_for(pencere);
    return {dizin / std::string(deneme_isareti), dizin / std::string(tercih_dosyasi)};
}

std::optional<fs::path> dusme_isareti_yolu() {
    auto ayarlar = dusme_ayarlari();
    if (!ayarlar) return std::nullopt;
    return ayarlar->dizin / std::string(dusme_isareti);
}

bool tercih_taze(fs::file_time_type degisim, fs::file_time_type simdi) {
    return degisim > simdi || simdi - degisim <= tercih_omru;
}

std::optional<Cizici> tercihi_oku(const fs::path& yol) {
    std::error_code hata;
    const auto degisim = fs::last_write_time(yol, hata);
    if (hata) return std::nullopt;
    if (!tercih_taze(degisim, fs::file_time_type::clock::now())) {
        log::info(log_target, "Çizici tercihi 30 günden eski; GPU yeniden denenecek.");
        sil(yol);
        return std::nullopt;
    }
    const auto icerik = oku(yol);
    if (!icerik) return std::nullopt;
    return cizici_adini_coz(*icerik);
}

void tercihi_yaz(const PencereAyarlari& pencere, std::optional<Cizici> cizici) {
    const auto yol = isaret_yollari(pencere).tercih;
    if (!cizici) {
        sil(yol);
        return;
    }
    dosyaya_yaz(yol, kayit_adi(*cizici));
}

void tercihi_kalici_yaz(Cizici cizici) {
    const auto ayarlar = dusme_ayarlari();
    if (!ayarlar || !ayarlar->kalici) return;
    dosyaya_yaz(ayarlar->dizin / std::string(tercih_dosyasi), kayit_adi(cizici));
    log::info(log_target, fmt::format("Kalıcı çizici tercihi {} olarak yazıldı.", gosterim_adi(cizici)));
}

std::string dusme_isareti_metni(Cizici cizici, std::int64_t unix_saniye) {
    return fmt::format("{} {}", kayit_adi(cizici), unix_saniye);
}

void dusme_isaretini_yaz(Cizici dusen, std::int64_t unix_saniye) {
    const auto ayarlar = dusme_ayarlari();
    if (!ayarlar || !ayarlar->kalici) return;
    dosyaya_yaz(ayarlar->dizin / std::string(dusme_isareti), dusme_isareti_metni(dusen, unix_saniye));
}

std::optional<std::uint64_t> dusme_isaretinin_damgasi() {
    const auto yol = dusme_isareti_yolu();
    if (!yol) return std::nullopt;
    const auto icerik = oku(*yol);
    if (!icerik) return std::nullopt;
    return dusme_damgasi(*icerik);
}

void deneme_isaretini_sil() {
    if (const auto ayarlar = dusme_ayarlari()) sil(ayarlar->dizin / std::string(deneme_isareti));
}

std::optional<std::uint64_t> dusme_damgasi(std::string_view icerik) {
    std::optional<std::uint64_t> damga;
    std::istringstream sozcukler_akisi{std::string(icerik)};
    std::string sozcuk;
    while (sozcukler_akisi >> sozcuk) {
        if (auto sayi = isaretsiz_ondalik(sozcuk)) damga = sayi;
    }
    return damga;
}

BaslatmaDenemesi::BaslatmaDenemesi(std::optional<fs::path> isaret, Saat saat)
    : isaret_(std::move(isaret)), saat_(std::move(saat)), baslangic_(saat_()), durum_(std::make_shared<Durum>()) {}

void BaslatmaDenemesi::kare() {
    if (durum_->bitti) return;
    if (++durum_->kareler < gereken_kare) return;
    if (saat_() - baslangic_ < gereken_sure) return;
    bitir();
}

void BaslatmaDenemesi::bitir() {
    if (std::exchange(durum_->bitti, true)) return;
    if (isaret_) sil(*isaret_);
}

bool BaslatmaDenemesi::bitti() const { return durum_->bitti; }

BaslatmaDenemesi denemeyi_baslat(const PencereAyarlari& pencere, Cizici cizici) {
    std::optional<fs::path> isaret;
    if (pencere.kalici) {
        isaret = isaret_yollari(pencere).deneme;
        dosyaya_yaz(*isaret, kayit_adi(cizici));
    }
    return BaslatmaDenemesi(std::move(isaret));
}

}  // namespace qel_cizici
