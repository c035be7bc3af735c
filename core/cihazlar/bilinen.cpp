#include "core/cihazlar/bilinen.hpp"

#include <algorithm>
#include <functional>
#include <optional>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/helpers.hpp"
#include "core/config/record_file.hpp"

namespace norvale::cihazlar {
namespace {

constexpr std::string_view log_target = "norvale_core::cihazlar";

// Load, change and save under the cross-process lock.
void change_list(const config::DataDir& home, const std::function<void(std::vector<BilinenCihaz>&)>& change) {
    const auto saved = config::change_record_file<Defter>(bilinen_cihazlar_yolu(home),
                                                          [&](Defter& defter) { change(defter.cihazlar); });
    if (!saved) log::warn(log_target, "bilinen cihazlar kaydedilemedi: " + saved.error().full_text());
}

}  // namespace

std::filesystem::path bilinen_cihazlar_yolu(const config::DataDir& home) { return home / "known-devices.json"; }

std::vector<BilinenCihaz> bilinen_cihazlari_yukle(const config::DataDir& home) {
    auto defter = config::read_record_file<Defter>(bilinen_cihazlar_yolu(home));
    return defter ? std::move(defter->cihazlar) : std::vector<BilinenCihaz>();
}

Result<void> bilinen_cihazlari_kaydet(const config::DataDir& home, const std::vector<BilinenCihaz>& list) {
    return files::write_file_atomic(bilinen_cihazlar_yolu(home), json::write(Defter{list}));
}

bool bilinen_cihaz_mi(const config::DataDir& home, CihazRolu rol, std::string_view fp) {
    if (fp.empty()) return false;
    const auto list = bilinen_cihazlari_yukle(home);
    return std::any_of(list.begin(), list.end(), [&](const BilinenCihaz& c) { return c.rol == rol && c.fp == fp; });
}

HedefAnahtarDurumu hedef_anahtarini_denetle(const config::DataDir& home, CihazRolu rol, std::string_view hedef,
                                            std::string_view fp) {
    const std::string wanted = config::normalize_target(hedef);
    const auto list = bilinen_cihazlari_yukle(home);
    const auto it = std::find_if(list.begin(), list.end(), [&](const BilinenCihaz& c) {
        return c.rol == rol && config::normalize_target(c.hedef) == wanted;
    });
    if (it == list.end()) return {};
    if (it->fp == fp) return {HedefAnahtarDurumu::Kind::Ayni, it->ad, {}};
    return {HedefAnahtarDurumu::Kind::Degisti, it->ad, it->fp};
}

void cihazi_hatirla(const config::DataDir& home, CihazRolu rol, std::string_view hedef, std::string_view fp,
                    std::string_view ad) {
    if (fp.empty()) return;
    const std::string wanted = config::normalize_target(hedef);
    change_list(home, [&](std::vector<BilinenCihaz>& list) {
        const auto it = std::find_if(list.begin(), list.end(), [&](const BilinenCihaz& c) {
            if (c.rol != rol) return false;
            return wanted.empty() ? c.fp == fp : config::normalize_target(c.hedef) == wanted;
        });
        if (it == list.end()) {
            list.push_back({std::string(fp), std::string(ad), std::string(hedef), rol, config::unix_now()});
            return;
        }
        it->fp = fp;
        it->hedef = hedef;
        it->son = config::unix_now();
        if (it->ad.empty() && !ad.empty()) it->ad = ad;
    });
}

void cihazi_unut(const config::DataDir& home, std::string_view fp) {
    change_list(home, [&](std::vector<BilinenCihaz>& list) {
        std::erase_if(list, [&](const BilinenCihaz& c) { return c.fp == fp; });
    });
}

void cihaz_adini_degistir(const config::DataDir& home, std::string_view fp, std::string_view ad) {
    change_list(home, [&](std::vector<BilinenCihaz>& list) {
        for (auto& c : list) {
            if (c.fp == fp) c.ad = ad;
        }
    });
}

}  // namespace norvale::cihazlar
