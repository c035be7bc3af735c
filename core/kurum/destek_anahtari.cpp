#include "core/kurum/destek_anahtari.hpp"

#include <map>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/helpers.hpp"

namespace norvale::kurum {
namespace {

constexpr std::string_view log_target = "norvale_core::kurum";

// The process-wide copies, one per data directory: none at start, one filled
// by the first usable load or by an update of its folder, never emptied. Each
// lock is held only for a copy; the file is read and written outside it.
struct Cache {
    std::shared_mutex lock;
    std::map<std::filesystem::path, DestekAnahtar> keys;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::filesystem::path destek_anahtari_yolu(const config::DataDir& home) { return home / "kurum-anahtar.json"; }

std::optional<DestekAnahtar> destek_anahtarini_oku(std::string_view text) {
    auto key = json::read<DestekAnahtar>(text);
    if (!key || key->pubkey.empty()) return std::nullopt;
    return std::move(*key);
}

std::optional<DestekAnahtar> destek_anahtarini_yukle(const config::DataDir& home) {
    Cache& c = cache();
    {
        std::shared_lock reading(c.lock);
        if (const auto held = c.keys.find(home.path()); held != c.keys.end()) return held->second;
    }
    const auto content = files::read_file(destek_anahtari_yolu(home));
    if (!content || !*content) return std::nullopt;
    auto key = destek_anahtarini_oku(**content);
    if (!key) return std::nullopt;
    std::unique_lock writing(c.lock);
    // An update that ran while the file was read holds the newer key; the
    // file may still hold the older one.
    return c.keys.try_emplace(home.path(), std::move(*key)).first->second;
}

void destek_anahtarini_guncelle(const config::DataDir& home, std::vector<std::uint8_t> public_key,
                                std::vector<std::string> iptal) {
    const DestekAnahtar key{config::lower_hex(public_key), std::move(iptal), config::unix_now()};
    {
        Cache& c = cache();
        std::unique_lock writing(c.lock);
        c.keys.insert_or_assign(home.path(), key);
    }
    if (auto written = files::write_file_atomic(destek_anahtari_yolu(home), json::write(key)); !written) {
        log::warn(log_target, "kurum anahtarı yazılamadı: " + written.error().full_text());
    }
}

}  // namespace norvale::kurum
