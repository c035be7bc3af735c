#include "core/dil/dil.hpp"

#include <algorithm>
#include <mutex>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace norvale::dil {
namespace {

constinit std::atomic<std::uint8_t> etkin_dil{0};

// One language's dictionary, built at most once per process.
struct Hucre {
    std::once_flag kuruldu;
    Sozluk sozluk;
};

// The fifteen cells, created together on first use and never freed, so that
// views handed out by `cevir` stay valid on every thread until the process ends.
std::array<Hucre, DIL_SAYISI>& hucreler() {
    static auto* const hepsi = new std::array<Hucre, DIL_SAYISI>();
    return *hepsi;
}

const Sozluk* sozluk(std::uint8_t sira) {
    if (sira == 0) return nullptr;
    Hucre& hucre = hucreler()[sira];
    std::call_once(hucre.kuruldu, [&] {
        const Dil& dil = DILLER[sira];
        hucre.sozluk = sozluk_kur(dil.ceviri_json.value_or(std::string_view{}), dil.sagdan_sola);
    });
    return &hucre.sozluk;
}

std::uint8_t simdiki() { return etkin_dil.load(std::memory_order_relaxed); }

std::string_view cevir_dilde(std::uint8_t sira, std::string_view metin) {
    const Sozluk* s = sozluk(sira);
    if (s == nullptr) return metin;
    const auto bulunan = s->find(metin);
    return bulunan == s->end() ? metin : std::string_view(bulunan->second);
}

bool sagdan_sola_harfi(char32_t c) {
    return (c >= 0x0590 && c <= 0x05FF) || (c >= 0x0600 && c <= 0x06FF) || (c >= 0x0750 && c <= 0x077F) ||
           (c >= 0x08A0 && c <= 0x08FF) || (c >= 0xFB50 && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF);
}


// `metin` with its characters in reverse order.
std::string ters_cevir(std::string_view metin) {
    std::vector<char32_t> karakterler;
    for (std::size_t at = 0; at < metin.size();) karakterler.push_back(text::next_code_point(metin, at));
    std::string sonuc;
    sonuc.reserve(metin.size());
    for (auto c = karakterler.rbegin(); c != karakterler.rend(); ++c) text::append_utf8(sonuc, *c);
    return sonuc;
}

bool kosu_harfi(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool kosu_baglaci(char c) { return std::string_view(" #%&'*+,-./:=@_").find(c) != std::string_view::npos; }

std::string bicimle_dilde(std::uint8_t sira, std::string_view kalip, std::span<const std::string_view> argumanlar) {
    if (!DILLER[sira].sagdan_sola || !sagdan_sola_harfi_var(kalip)) {
        return yer_tutuculari_doldur(kalip, argumanlar);
    }
    std::vector<std::string> donusmus;
    donusmus.reserve(argumanlar.size());
    for (const std::string_view a : argumanlar) {
        donusmus.push_back(sagdan_sola_harfi_var(a) ? gorsel_sira(a) : ters_cevir(a));
    }
    const std::vector<std::string_view> gorunum(donusmus.begin(), donusmus.end());
    return yer_tutuculari_doldur(kalip, gorunum);
}

// Every occurrence of `aranan` in `metin` replaced by `yerine`; inserted text
// is not searched again.
std::string hepsini_degistir(std::string_view metin, std::string_view aranan, std::string_view yerine) {
    std::string sonuc;
    sonuc.reserve(metin.size());
    std::size_t at = 0;
    for (std::size_t bulunan = metin.find(aranan); bulunan != std::string_view::npos;
         bulunan = metin.find(aranan, at)) {
        sonuc.append(metin.substr(at, bulunan - at)).append(yerine);
        at = bulunan + aranan.size();
    }
    return sonuc.append(metin.substr(at));
}

// `kod` trimmed of Unicode white space.
std::string kirpilmis(std::string_view kod) { return std::string(text::trim_space(kod)); }

struct UcHarfliKod {
    std::string_view kod;
    std::uint8_t sira;
};

// ISO 639-2 codes and related three-letter codes of the fifteen languages.
constexpr UcHarfliKod uc_harfli_kodlar[] = {
    {"tur", 0},  {"eng", 1},  {"ger", 2},  {"deu", 2},  {"fre", 3},  {"fra", 3},  {"spa", 4},  {"ita", 5},
    {"por", 6},  {"rus", 7},  {"ara", 8},  {"per", 9},  {"fas", 9},  {"pes", 9},  {"prs", 9},  {"dar", 9},
    {"aze", 10}, {"azb", 10}, {"kaz", 11}, {"uzb", 12}, {"kir", 13}, {"kgz", 13}, {"tuk", 14}, {"tkm", 14},
};

constexpr std::uint8_t ingilizce = 1;

}  // namespace

bool sagdan_sola_harfi_var(std::string_view metin) {
    for (std::size_t at = 0; at < metin.size();) {
        if (sagdan_sola_harfi(text::next_code_point(metin, at))) return true;
    }
    return false;
}

constinit const std::atomic<std::uint8_t>& ETKIN_DIL = etkin_dil;

Sozluk sozluk_kur(std::string_view json, bool sagdan_sola) {
    // nlohmann's object keeps the last value of a repeated key.
    const auto belge = nlohmann::json::parse(json, nullptr, /*allow_exceptions=*/false);
    if (!belge.is_object()) return {};
    Sozluk sonuc;
    sonuc.reserve(belge.size());
    for (const auto& [anahtar, deger] : belge.items()) {
        if (!deger.is_string()) return {};
        const auto& ceviri = deger.get_ref<const std::string&>();
        sonuc.emplace(anahtar, sagdan_sola ? gorsel_sira(ceviri) : ceviri);
    }
    return sonuc;
}

const Sozluk* etkin_sozluk() { return sozluk(simdiki()); }

std::string_view cevir(std::string_view metin) { return cevir_dilde(simdiki(), metin); }

std::string cevir_ileti(std::string_view ileti) {
    const std::uint8_t sira = simdiki();
    const Sozluk* s = sozluk(sira);
    if (s == nullptr) return std::string(ileti);
    if (const auto tam = s->find(ileti); tam != s->end()) return tam->second;
    const std::size_t ayrac = ileti.find(": ");
    if (ayrac == std::string_view::npos) return std::string(ileti);
    std::string anahtar(ileti.substr(0, ayrac));
    anahtar += ": {}";
    const auto kalip = s->find(anahtar);
    if (kalip == s->end()) return std::string(ileti);
    const std::string_view ayrinti = ileti.substr(ayrac + 2);
    return bicimle_dilde(sira, kalip->second, {&ayrinti, 1});
}

std::string bicimle(std::string_view kalip, std::span<const std::string_view> argumanlar) {
    return bicimle_dilde(simdiki(), kalip, argumanlar);
}

std::string bicimle(std::string_view kalip, std::initializer_list<std::string_view> argumanlar) {
    return bicimle(kalip, std::span(argumanlar.begin(), argumanlar.size()));
}

std::string yer_tutuculari_doldur(std::string_view kalip, std::span<const std::string_view> argumanlar) {
    if (kalip.find("{0}") != std::string_view::npos) {
        std::string sonuc(kalip);
        for (std::size_t i = 0; i < argumanlar.size(); ++i) {
            sonuc = hepsini_degistir(sonuc, '{' + std::to_string(i) + '}', argumanlar[i]);
        }
        return sonuc;
    }
    std::string sonuc;
    sonuc.reserve(kalip.size() + 16);
    std::size_t sonraki = 0;
    std::size_t at = 0;
    for (std::size_t yer; (yer = kalip.find("{}", at)) != std::string_view::npos; at = yer + 2) {
        sonuc.append(kalip.substr(at, yer - at));
        if (sonraki < argumanlar.size()) sonuc.append(argumanlar[sonraki++]);
    }
    return sonuc.append(kalip.substr(at));
}

std::string yer_tutuculari_doldur(std::string_view kalip, std::initializer_list<std::string_view> argumanlar) {
    return yer_tutuculari_doldur(kalip, std::span(argumanlar.begin(), argumanlar.size()));
}

std::string gorsel_sira(std::string_view metin) {
    if (!sagdan_sola_harfi_var(metin)) return std::string(metin);
    // Run letters and joiners are ASCII, so runs are found and reversed byte by
    // byte; every byte of a multi-byte character stays where it is.
    std::string sonuc;
    sonuc.reserve(metin.size());
    for (std::size_t at = 0; at < metin.size();) {
        if (!kosu_harfi(metin[at])) {
            sonuc += metin[at++];
            continue;
        }
        std::size_t son = at;  // the run's last run letter
        for (std::size_t i = at + 1; i < metin.size(); ++i) {
            if (kosu_harfi(metin[i])) {
                son = i;
            } else if (!kosu_baglaci(metin[i])) {
                break;
            }
        }
        const std::string_view kosu = metin.substr(at, son + 1 - at);
        sonuc.append(kosu.rbegin(), kosu.rend());
        at = son + 1;
    }
    return sonuc;
}

void dil_sec(std::string_view kod) {
    const std::string kirpik = kirpilmis(kod);
    etkin_dil.store(dil_sirasi(kirpik.empty() ? sistem_yereli() : kirpik), std::memory_order_relaxed);
}

std::uint8_t dil_sirasi(std::string_view kod) {
    std::string parca = kirpilmis(kod);
    if (parca.empty()) return 0;
    parca.resize(std::min(parca.size(), parca.find_first_of(" -.@_")));
    for (char& c : parca) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (parca.size() == 2) {
        const auto dil = std::ranges::find(DILLER, std::string_view(parca), &Dil::kod);
        return dil == DILLER.end() ? ingilizce : static_cast<std::uint8_t>(dil - DILLER.begin());
    }
    if (parca.size() == 3) {
        const auto kayit = std::ranges::find(uc_harfli_kodlar, std::string_view(parca), &UcHarfliKod::kod);
        return kayit == std::end(uc_harfli_kodlar) ? ingilizce : kayit->sira;
    }
    return ingilizce;
}

std::string_view dil_kodu() { return DILLER[simdiki()].kod; }

std::string_view dil_adi(std::string_view kod) { return DILLER[dil_sirasi(kod)].yerel_ad; }

bool sagdan_sola_mi() { return DILLER[simdiki()].sagdan_sola; }

std::string dil_secim_etiketi(std::string_view kod) {
    if (!kod.empty()) return std::string(dil_adi(kod));
    const std::uint8_t sira = simdiki();
    const std::string_view sistem_dili = dil_adi(sistem_yereli());
    return bicimle_dilde(sira, cevir_dilde(sira, cevrilecek("Sistem dili ({})")), {&sistem_dili, 1});
}

std::string_view yazi_ailesi() {
    const std::string_view kod = dil_kodu();
    if (kod == "ar" || kod == "fa") return "arap";
    if (kod == "ru" || kod == "kk" || kod == "ky") return "kiril";
    return "latin";
}

}  // namespace norvale::dil
