#include "qel-cizici/baslat.hpp"

#include <array>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "base/files.hpp"
#include "base/text.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/sonda.hpp"

namespace qel_cizici {
namespace {

namespace log = norvale::log;
namespace fs = std::filesystem;

constexpr std::string_view log_target = "qel_cizici::secim";
constexpr std::array<Cizici, 3> olagan_sira{Cizici::Gpu, Cizici::OpenGl, Cizici::Yazilim};

void yaz(const std::optional<GunlukSatiri>& satir) {
    if (satir) log::write(satir->seviye, log_target, satir->metin);
}

std::string sebep(Cizici cizici, std::string_view metin) { return fmt::format("{}: {}", gosterim_adi(cizici), metin); }

std::string birlestir(const std::vector<std::string>& parcalar, std::string_view ayirici) {
    return fmt::format("{}", fmt::join(parcalar, ayirici));
}

// The marker's text, when it reads as text; it is deleted then whatever it
// says.
std::optional<std::string> isareti_tuket(const fs::path& yol) {
    auto icerik = norvale::files::read_file(yol);
    if (!icerik || !*icerik || !norvale::text::is_valid_utf8(**icerik)) return std::nullopt;
    std::error_code yok_sayilan;
    fs::remove(yol, yok_sayilan);
    return std::move(**icerik);
}

}  // namespace

void dusme_ayarlarini_hazirla(const PencereAyarlari& pencere) {
    dusme_ayarlarini_kur({isaret_yollari(pencere).deneme.parent_path(), pencere.kalici});
}

OrtamSecimi ortam_secimi(std::optional<std::string_view> deger) {
    if (!deger) return {};
    const auto cizici = cizici_adini_coz(*deger);
    if (!cizici) {
        return {std::nullopt, GunlukSatiri{log::Level::warn, fmt::format("{}={} bu sistemde geçerli değil; olağan sıra "
                                                                         "kullanılacak",
                                                                         cizici_degiskeni, *deger)}};
    }
    std::vector<Cizici> liste{*cizici};
    if (*cizici != Cizici::Yazilim) liste.push_back(Cizici::Yazilim);
    return {std::move(liste), GunlukSatiri{log::Level::info, fmt::format("Çizici ortam değişkeniyle seçildi: {}",
                                                                         gosterim_adi(*cizici))}};
}

std::optional<IsaretKarari> isaret_karari(std::string_view icerik) {
    const auto yarim = cizici_adini_coz(icerik);
    if (!yarim) return std::nullopt;
    const auto sonraki = sonraki_cizici(*yarim);
    if (!sonraki) {
        return IsaretKarari{{log::Level::warn, fmt::format("Önceki açılış {} ile yarıda kaldı; çizici tercihi "
                                                           "sıfırlanıyor.",
                                                           gosterim_adi(*yarim))},
                            std::nullopt};
    }
    return IsaretKarari{{log::Level::warn, fmt::format("Önceki açılış {} başlatılırken yarıda kaldı (süreç çökmüş "
                                                       "olabilir); bundan sonra {} kullanılacak.",
                                                       gosterim_adi(*yarim), gosterim_adi(*sonraki))},
                        sonraki};
}

TercihKarari tercih_karari(std::optional<Cizici> tercih, const fs::path& yol, bool kalici) {
    const Cizici ilk = tercih.value_or(Cizici::Gpu);
    TercihKarari karar{{olagan_sira.begin() + static_cast<std::ptrdiff_t>(ilk), olagan_sira.end()}, std::nullopt};
    if (kalici && ilk != Cizici::Gpu) {
        karar.satir = {log::Level::info,
                       fmt::format("Kalıcı çizici tercihi: {} ({})", gosterim_adi(ilk), yol.string())};
    }
    return karar;
}

std::vector<Cizici> deneme_listesini_kur(const PencereAyarlari& pencere) {
    auto ortam = ortam_secimi(metin_ortami(cizici_degiskeni));
    yaz(ortam.satir);
    if (ortam.liste) return std::move(*ortam.liste);
    const auto yollar = isaret_yollari(pencere);
    if (pencere.kalici) {
        const auto icerik = isareti_tuket(yollar.deneme);
        if (const auto karar = icerik ? isaret_karari(*icerik) : std::nullopt) {
            yaz(karar->satir);
            tercihi_yaz(pencere, karar->yeni_tercih);
        }
    }
    auto tercih = tercih_karari(tercihi_oku(yollar.tercih), yollar.tercih, pencere.kalici);
    yaz(tercih.satir);
    return std::move(tercih.liste);
}

bool yoklamalar_atlanir() { return std::getenv(std::string(cizici_degiskeni).c_str()) != nullptr; }

GunlukSatiri yoklama_reddi(Denemeler& denemeler, Cizici cizici, std::string_view metin) {
    denemeler.sebepler.push_back(sebep(cizici, metin));
    return {log::Level::warn, fmt::format("{} kullanılamıyor: {}", gosterim_adi(cizici), metin)};
}

bool yoklamadan_gecti(Denemeler& denemeler, Cizici cizici) {
    if (yoklamalar_atlanir()) return true;
    const auto sonuc = yokla(cizici);
    if (!sonuc) {
        yaz(yoklama_reddi(denemeler, cizici, sonuc.error()));
        return false;
    }
    log::info("qel_cizici::sonda", fmt::format("{} yoklaması: {}", yoklama_etiketi(cizici), *sonuc));
    return true;
}

CalismaKarari calisma_karari(Denemeler& denemeler, Cizici cizici, const std::optional<std::string>& hata,
                             bool kurucu_yuvada) {
    if (!hata) return {};
    denemeler.sebepler.push_back(sebep(cizici, *hata));
    GunlukSatiri satir{log::Level::warn, fmt::format("{} başlatılamadı: {}", gosterim_adi(cizici), *hata)};
    if (kurucu_yuvada) {
        denemeler.baslatma_basarisiz = true;
        return {CalismaSonu::sonraki, std::move(satir), {}};
    }
    return {CalismaSonu::hata, std::move(satir), fmt::format("Grafik arayüz hatası: {}", *hata)};
}

bool yeniden_baslatilmali(const Denemeler& denemeler) { return denemeler.baslatma_basarisiz; }

std::string yeniden_baslatma_uyarisi(const Denemeler& denemeler) {
    return fmt::format("GPU çizicileri açılamadı ({}); yazılım çizicisiyle yeniden başlatılıyor.",
                       birlestir(denemeler.sebepler, "; "));
}

std::string yeniden_baslatilamadi_hatasi(const Denemeler& denemeler, std::string_view hata) {
    return fmt::format("Grafik arayüz başlatılamadı ve program yazılım çizicisiyle yeniden başlatılamadı: {}\n\n{}",
                       hata, birlestir(denemeler.sebepler, "\n"));
}

std::string yazilim_baslatilamadi_hatasi(const Denemeler& denemeler) {
    return fmt::format(
        "Grafik arayüz başlatılamadı.\n\n{}\n\nYazılım çizicisini zorlamak için {}=yazilim ortam değişkenini ayarlayın.",
        birlestir(denemeler.sebepler, "\n"), cizici_degiskeni);
}

std::string yazilimla_yeniden_baslat(const PencereAyarlari& pencere, const Denemeler& denemeler) {
    log::warn(log_target, yeniden_baslatma_uyarisi(denemeler));
    if (pencere.kalici) tercihi_yaz(pencere, Cizici::Yazilim);
    auto cocuk = yeniden_baslat(Cizici::Yazilim, std::nullopt);
    if (!cocuk) return yeniden_baslatilamadi_hatasi(denemeler, cocuk.error().full_text());
    log::info(log_target, fmt::format("Yazılım çizicili süreç başlatıldı (pid {}); bu süreç çıkıyor.", *cocuk));
    gunlugu_bosalt_ve_cik(0);
}

}  // namespace qel_cizici
