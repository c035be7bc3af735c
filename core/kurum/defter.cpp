#include "core/kurum/defter.hpp"

#include <algorithm>
#include <set>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"
#include "core/config/helpers.hpp"
#include "proto/metin.hpp"

namespace norvale::kurum {
namespace {

constexpr std::string_view log_target = "norvale_core::defter";

// The record reader refuses a known key given twice; a file is also refused
// for an unknown key given twice, in any object, since its writer cannot
// have meant both values.
bool repeats_a_key(const json::Value& value) {
    std::set<std::string_view> keys;
    for (const json::Member& member : value.members) {
        if (!keys.insert(member.key).second || repeats_a_key(member.value)) return true;
    }
    return std::any_of(value.items.begin(), value.items.end(), repeats_a_key);
}

}  // namespace

std::filesystem::path defter_yolu(const config::DataDir& home) { return home / "ortak-defter.json"; }

std::optional<OrtakDefter> defteri_oku(std::string_view text) {
    const auto document = json::parse(text);
    if (!document || repeats_a_key(*document)) return std::nullopt;
    auto defter = json::decode_value<OrtakDefter>(*document, text);
    if (!defter) return std::nullopt;
    return std::move(*defter);
}

OrtakDefter defteri_yukle(const config::DataDir& home) {
    const auto content = files::read_file(defter_yolu(home));
    if (!content || !*content) return {};
    return defteri_oku(**content).value_or(OrtakDefter{});
}

void defteri_kaydet(const config::DataDir& home, const OrtakDefter& defter) {
    if (auto written = files::write_file_atomic(defter_yolu(home), json::write(defter)); !written) {
        log::warn(log_target, "ortak defter yazılamadı: " + written.error().full_text());
    }
}

void defteri_sil(const config::DataDir& home) {
    std::error_code ignored;
    std::filesystem::remove(defter_yolu(home), ignored);
}

void defter_kaydi_yaz(OrtakDefter& defter, proto::DefterKaydi kayit, std::string_view yazan) {
    kayit.guncellendi = config::unix_now();
    kayit.yazan = yazan;
    std::erase(defter.silinen, kayit.anahtar);
    const auto pending = std::ranges::find(defter.bekleyen, kayit.anahtar, &proto::DefterKaydi::anahtar);
    if (pending != defter.bekleyen.end()) {
        *pending = std::move(kayit);
    } else {
        defter.bekleyen.push_back(std::move(kayit));
    }
}

void defter_kaydi_sil(OrtakDefter& defter, std::string_view anahtar) {
    std::erase_if(defter.bekleyen, [&](const proto::DefterKaydi& kayit) { return kayit.anahtar == anahtar; });
    if (std::ranges::find(defter.silinen, anahtar) == defter.silinen.end()) defter.silinen.emplace_back(anahtar);
}

std::vector<proto::DefterKaydi> defter_listesi(const OrtakDefter& defter) {
    return proto::defter_birlestir(defter.kayitlar, defter.bekleyen, defter.silinen).kayitlar;
}

std::vector<DefterGrubu> gruplara_ayir(std::span<const proto::DefterKaydi> kayitlar) {
    std::vector<DefterGrubu> gruplar;
    for (const proto::DefterKaydi& kayit : kayitlar) {
        const std::string_view ad = text::trim_space(kayit.grup);
        auto grup = std::ranges::find(gruplar, ad, &DefterGrubu::ad);
        if (grup == gruplar.end()) grup = gruplar.insert(gruplar.end(), DefterGrubu{std::string(ad), {}});
        grup->kayitlar.push_back(kayit);
    }
    // Lower-cased once per group, not once per comparison.
    std::vector<std::pair<std::string, DefterGrubu>> keyed;
    keyed.reserve(gruplar.size());
    for (DefterGrubu& grup : gruplar) keyed.emplace_back(proto::turkce_kucuk_harf(grup.ad), std::move(grup));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.ad.empty() || b.second.ad.empty()) return b.second.ad.empty() && !a.second.ad.empty();
        return a.first < b.first;
    });
    gruplar.clear();
    for (auto& [key, grup] : keyed) gruplar.push_back(std::move(grup));
    return gruplar;
}

std::vector<std::string> etiketleri_ayir(std::string_view yazilan) {
    std::vector<std::string> etiketler;
    std::size_t start = 0;
    while (start <= yazilan.size() && etiketler.size() < en_cok_etiket) {
        const std::size_t end = std::min(yazilan.find_first_of(",;", start), yazilan.size());
        const std::string_view etiket = text::trim_space(yazilan.substr(start, end - start));
        if (!etiket.empty()) etiketler.emplace_back(etiket);
        start = end + 1;
    }
    return etiketler;
}

std::string etiketleri_birlestir(std::span<const std::string> etiketler) {
    std::string metin;
    for (std::size_t i = 0; i < etiketler.size(); ++i) {
        if (i > 0) metin += ", ";
        metin += etiketler[i];
    }
    return metin;
}

bool aramayla_eslesir(const proto::DefterKaydi& kayit, std::string_view sorgu) {
    // A blank query is part of every text, so it answers every record.
    const std::string aranan = proto::turkce_kucuk_harf(text::trim_space(sorgu));
    if (proto::defter_arama_metni(kayit).find(aranan) != std::string::npos) return true;
    return config::normalize_target(kayit.hedef).find(config::normalize_target(sorgu)) != std::string::npos;
}

}  // namespace norvale::kurum
