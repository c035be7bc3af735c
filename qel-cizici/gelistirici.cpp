#include "qel-cizici/gelistirici.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <limits>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/big_endian.hpp"
#include "base/error.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "qel-cizici/dusme.hpp"
#include "qel-cizici/gunluk.hpp"
#include "qel-cizici/secim.hpp"

namespace qel_cizici {
namespace {

namespace log = norvale::log;
namespace fs = std::filesystem;

constexpr std::string_view log_target = "qel_cizici::gelistirici";
constexpr std::string_view deneme_dusme_degiskeni = "QEL_CIZICI_DENEME_DUSME";

// The whole text as a decimal f32: sign, fraction and exponent allowed,
// nothing around it. One leading "+" is read as from_chars does not.
std::optional<float> sayi_oku(std::string_view metin) {
    if (metin.starts_with('+')) {
        metin.remove_prefix(1);
        if (metin.starts_with('-')) return std::nullopt;
    }
    float deger = 0;
    const auto [son, hata] = std::from_chars(metin.data(), metin.data() + metin.size(), deger);
    if (hata != std::errc{} || son != metin.data() + metin.size()) return std::nullopt;
    return deger;
}

// Two numbers split at the first `ayirici`; none unless both read.
std::optional<Nokta> cift_oku(std::string_view metin, char ayirici) {
    const auto ayrim = metin.find(ayirici);
    if (ayrim == std::string_view::npos) return std::nullopt;
    const auto ilk = sayi_oku(metin.substr(0, ayrim));
    const auto ikinci = sayi_oku(metin.substr(ayrim + 1));
    if (!ilk || !ikinci) return std::nullopt;
    return Nokta{*ilk, *ikinci};
}

float gecen_saniye(const GelistiriciAyarlari& ayarlar, std::chrono::steady_clock::time_point simdi) {
    return std::max(0.0F, std::chrono::duration<float>(simdi - ayarlar.baslangic).count());
}

// --- PNG -----------------------------------------------------------------------

constexpr std::array<std::uint32_t, 256> crc_tablosu = [] {
    std::array<std::uint32_t, 256> tablo{};
    for (std::uint32_t n = 0; n < tablo.size(); ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
        tablo.at(n) = c;
    }
    return tablo;
}();

std::uint32_t crc32(std::string_view baytlar) {
    std::uint32_t c = 0xFFFFFFFFU;
    for (const char b : baytlar) c = crc_tablosu.at((c ^ static_cast<std::uint8_t>(b)) & 0xFFU) ^ (c >> 8);
    return c ^ 0xFFFFFFFFU;
}

std::uint32_t adler32(std::string_view baytlar) {
    constexpr std::uint32_t taban = 65521;
    // The most bytes whose sums cannot overflow 32 bits before the modulo.
    constexpr std::size_t dilim = 5552;
    std::uint32_t a = 1;
    std::uint32_t b = 0;
    for (std::size_t bas = 0; bas < baytlar.size(); bas += dilim) {
        for (const char bayt : baytlar.substr(bas, dilim)) {
            a += static_cast<std::uint8_t>(bayt);
            b += a;
        }
        a %= taban;
        b %= taban;
    }
    return b << 16 | a;
}

void be32_ekle(std::string& cikti, std::uint32_t deger) {
    std::array<std::uint8_t, 4> baytlar{};
    norvale::big_endian::store32(baytlar, deger);
    cikti.append(baytlar.begin(), baytlar.end());
}

void le16_ekle(std::string& cikti, std::uint16_t deger) {
    cikti.push_back(static_cast<char>(deger & 0xFFU));
    cikti.push_back(static_cast<char>(deger >> 8));
}

// Length, type, data and the CRC-32 of type and data.
void png_parcasi_ekle(std::string& cikti, std::string_view tur, std::string_view veri) {
    be32_ekle(cikti, static_cast<std::uint32_t>(veri.size()));
    const std::string tur_ve_veri = std::string(tur) + std::string(veri);
    cikti += tur_ve_veri;
    be32_ekle(cikti, crc32(tur_ve_veri));
}

// Each row a filter byte 0 and its pixels with straight alpha.
std::string ham_satirlar(const ui_yazilim::Image& goruntu) {
    const auto duz = [](std::uint8_t c, std::uint8_t a) {
        if (a == 0 || a == 255) return c;
        return static_cast<std::uint8_t>(std::min(255U, (c * 255U + a / 2U) / a));
    };
    std::string ham;
    ham.reserve(goruntu.height * (1 + goruntu.width * 4));
    for (std::size_t y = 0; y < goruntu.height; ++y) {
        ham.push_back(0);
        for (const auto& p : std::span(goruntu.texels).subspan(y * goruntu.width, goruntu.width)) {
            for (const std::uint8_t c : {duz(p.r, p.a), duz(p.g, p.a), duz(p.b, p.a), p.a}) {
                ham.push_back(static_cast<char>(c));
            }
        }
    }
    return ham;
}

// A zlib stream of stored deflate blocks; empty data is one empty final block.
std::string zlib_sakla(std::string_view ham) {
    constexpr std::size_t blok_siniri = 65'535;
    std::string akis{"\x78\x01"};
    std::size_t bas = 0;
    do {
        const std::string_view blok = ham.substr(bas, blok_siniri);
        bas += blok.size();
        akis.push_back(bas == ham.size() ? '\x01' : '\x00');
        const auto uzunluk = static_cast<std::uint16_t>(blok.size());
        le16_ekle(akis, uzunluk);
        le16_ekle(akis, static_cast<std::uint16_t>(~uzunluk));
        akis += blok;
    } while (bas < ham.size());
    be32_ekle(akis, adler32(ham));
    return akis;
}

norvale::Result<void> dosyaya_yaz(const fs::path& yol, std::string_view baytlar) {
    const norvale::UniqueFd fd(::open(yol.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd.get() < 0) return std::unexpected(norvale::Error::from_errno("{}"));
    if (auto yazildi = norvale::files::write_all(fd.get(), baytlar); !yazildi) return yazildi;
    return {};
}

std::atomic<std::uint32_t> g_kare_sayaci{0};

}  // namespace

std::optional<GelistiriciAyarlari> gelistirici_ayarlarini_oku(std::chrono::steady_clock::time_point simdi) {
    GelistiriciAyarlari ayarlar;
    ayarlar.baslangic = simdi;
    if (const auto yol = metin_ortami("QEL_CIZICI_GORUNTU"); yol && !yol->empty()) {
        ayarlar.goruntu_yolu = fs::path(std::string(*yol));
        if (const auto gecikme = metin_ortami("QEL_CIZICI_GORUNTU_SN")) {
            std::string noktali(*gecikme);
            std::ranges::replace(noktali, ',', '.');
            ayarlar.goruntu_gecikmesi = sayi_oku(noktali).value_or(varsayilan_goruntu_gecikmesi);
        }
    }
    if (const auto boyut = metin_ortami("QEL_CIZICI_BOYUT")) {
        if (const auto cift = cift_oku(*boyut, 'x')) ayarlar.boyut = WindowSize{cift->x, cift->y};
    }
    const auto miktar = metin_ortami("QEL_CIZICI_KAYDIR");
    if (const auto satir = miktar ? sayi_oku(*miktar) : std::nullopt) {
        ayarlar.kaydirma_miktari = *satir;
        ayarlar.kaydirma_kipi = KaydirmaKipi::ekran_ortasi;
        const auto konum = metin_ortami("QEL_CIZICI_KAYDIR_KONUM");
        if (const auto nokta = konum ? cift_oku(*konum, ',') : std::nullopt) {
            ayarlar.kaydirma_kipi = KaydirmaKipi::konumda;
            ayarlar.kaydirma_konumu = *nokta;
        }
    }
    if (!ayarlar.goruntu_yolu && !ayarlar.boyut && ayarlar.kaydirma_kipi == KaydirmaKipi::yok) return std::nullopt;
    return ayarlar;
}

GelistiriciAdimi gelistirici_adimi(GelistiriciAyarlari& ayarlar, std::chrono::steady_clock::time_point simdi) {
    const float gecen = gecen_saniye(ayarlar, simdi);
    GelistiriciAdimi adim;
    if (ayarlar.boyut && !ayarlar.boyut_gonderildi && gecen >= std::chrono::duration<float>(boyut_gecikmesi).count()) {
        ayarlar.boyut_gonderildi = true;
        adim.boyut = ayarlar.boyut;
    }
    if (ayarlar.goruntu_yolu && !ayarlar.goruntu_istendi && gecen >= ayarlar.goruntu_gecikmesi) {
        ayarlar.goruntu_istendi = true;
        adim.goruntu = ayarlar.goruntu_yolu;
    }
    return adim;
}

std::optional<Kaydirma> kaydirma_olayi(GelistiriciAyarlari& ayarlar, std::chrono::steady_clock::time_point simdi,
                                       const std::optional<ui_yazilim::Rect>& ekran) {
    if (ayarlar.kaydirma_kipi == KaydirmaKipi::yok || ayarlar.kaydirma_yapildi) return std::nullopt;
    if (simdi - ayarlar.baslangic < kaydirma_gecikmesi) return std::nullopt;
    ayarlar.kaydirma_yapildi = true;
    Nokta konum = ayarlar.kaydirma_konumu;
    if (ayarlar.kaydirma_kipi == KaydirmaKipi::ekran_ortasi) {
        konum = ekran ? Nokta{(ekran->min_x + ekran->max_x) / 2, (ekran->min_y + ekran->max_y) / 2} : Nokta{};
    }
    return Kaydirma{konum, ayarlar.kaydirma_miktari};
}

std::string png_kodla(const ui_yazilim::Image& goruntu) {
    std::string baslik;
    be32_ekle(baslik, static_cast<std::uint32_t>(goruntu.width));
    be32_ekle(baslik, static_cast<std::uint32_t>(goruntu.height));
    // Bit depth 8, colour type 6 (RGBA), compression, filter and interlace 0.
    baslik += std::string_view("\x08\x06\x00\x00\x00", 5);
    std::string png{"\x89PNG\r\n\x1a\n"};
    png_parcasi_ekle(png, "IHDR", baslik);
    png_parcasi_ekle(png, "IDAT", zlib_sakla(ham_satirlar(goruntu)));
    png_parcasi_ekle(png, "IEND", {});
    return png;
}

void ekran_goruntusu_yaz(const fs::path& yol, const ui_yazilim::Image& goruntu) {
    if (auto yazildi = dosyaya_yaz(yol, png_kodla(goruntu)); !yazildi) {
        log::error(log_target, fmt::format("Ekran görüntüsü yazılamadı: {}", yazildi.error().full_text()));
        return;
    }
    log::info(log_target,
              fmt::format("Ekran görüntüsü yazıldı: {} ({}×{})", yol.string(), goruntu.width, goruntu.height));
}

std::optional<std::uint32_t> deneme_dusme_karesini_coz(std::string_view metin) {
    const auto deger = isaretsiz_ondalik(norvale::text::trim_space(metin));
    if (!deger || *deger > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return static_cast<std::uint32_t>(*deger);
}

std::optional<std::uint32_t> deneme_dusme_karesi() {
    static const std::optional<std::uint32_t> kare = [] {
        const auto deger = metin_ortami(deneme_dusme_degiskeni);
        return deger ? deneme_dusme_karesini_coz(*deger) : std::nullopt;
    }();
    return kare;
}

void deneme_dusme_adimi() {
    const auto kare = deneme_dusme_karesi();
    if (!kare) return;
    if (g_kare_sayaci.fetch_add(1) + 1 != *kare) return;
    cizici_dustu(
        fmt::format("deneme kancası {}={}: {}. karede aygıt kaybı benzetimi", deneme_dusme_degiskeni, *kare, *kare));
}

std::uint32_t kare_sayaci() { return g_kare_sayaci.load(); }

}  // namespace qel_cizici
