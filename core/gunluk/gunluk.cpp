#include "core/gunluk/gunluk.hpp"

#include <algorithm>
#include <optional>

#include <unistd.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/data_dir.hpp"
#include "core/config/helpers.hpp"
#include "core/config/record_file.hpp"

namespace norvale::gunluk {
namespace {

Result<files::FileLock> lock_log(const config::DataDir& home) {
    return files::FileLock::acquire(config::lock_file_of(gunluk_yolu(home)));
}

// The stored list in the order loading gives it. Every pass of the ordering
// reverses records of the same second, so a change must start from this
// order for its own pass to put them back where the file had them.
std::vector<Kayit> as_loaded(std::vector<Kayit> stored) { return gunlugu_sirala_buda(std::move(stored), 0); }

}  // namespace

std::filesystem::path gunluk_yolu(const config::DataDir& home) { return home / "oturumlar.json"; }

std::vector<Kayit> gunlugu_sirala_buda(std::vector<Kayit> list, std::uint32_t days) {
    return gunlugu_sirala_buda(std::move(list), days, config::unix_now());
}

std::vector<Kayit> gunlugu_sirala_buda(std::vector<Kayit> list, std::uint32_t days, std::uint64_t now) {
    if (days > 0) {
        const std::uint64_t span = static_cast<std::uint64_t>(days) * 86400;
        const std::uint64_t cutoff = now > span ? now - span : 0;
        std::erase_if(list, [&](const Kayit& k) { return k.baslangic < cutoff; });
    }
    std::reverse(list.begin(), list.end());
    std::stable_sort(list.begin(), list.end(),
                     [](const Kayit& a, const Kayit& b) { return a.baslangic > b.baslangic; });
    if (list.size() > en_cok_kayit) list.resize(en_cok_kayit);
    return list;
}

std::vector<Kayit> gunlugu_yukle(const config::DataDir& home) {
    auto list = config::read_record_file<std::vector<Kayit>>(gunluk_yolu(home));
    return as_loaded(list ? std::move(*list) : std::vector<Kayit>());
}

Result<void> gunlugu_kaydet(const config::DataDir& home, const std::vector<Kayit>& list) {
    return files::write_file_atomic(gunluk_yolu(home), json::write(list));
}

void gunluge_yaz(const config::DataDir& home, const config::Config& config, Kayit kayit) {
    if (!config.session_log) return;
    const auto saved = config::change_record_file<std::vector<Kayit>>(gunluk_yolu(home), [&](std::vector<Kayit>& list) {
        list = as_loaded(std::move(list));
        std::erase_if(list, [&](const Kayit& k) { return k.id == kayit.id; });
        list.push_back(std::move(kayit));
        list = gunlugu_sirala_buda(std::move(list), config.session_log_days);
    });
    if (!saved) log::warn("norvale_core::gunluk", "oturum geçmişi yazılamadı: " + saved.error().full_text());
}

void gunluk_saklamayi_uygula(const config::DataDir& home, const config::Config& config) {
    const auto lock = lock_log(home);
    if (!lock) return;
    const auto path = gunluk_yolu(home);
    const auto content = files::read_file(path);
    if (!content || !content->has_value()) return;
    // A file that cannot be read has nothing to prune; it stays as it is
    // rather than being replaced by an empty log.
    auto list = json::read<std::vector<Kayit>>(**content);
    if (!list) return;
    (void)gunlugu_kaydet(home, gunlugu_sirala_buda(as_loaded(std::move(*list)), config.session_log_days));
}

void gunlugu_sil(const config::DataDir& home) {
    const auto lock = lock_log(home);  // an append in progress must not bring the records back
    ::unlink(gunluk_yolu(home).c_str());
}

}  // namespace norvale::gunluk
