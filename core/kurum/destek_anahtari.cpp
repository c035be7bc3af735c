#include "core/kurum/destek_anahtari.hpp"

#include <mutex>
#include <shared_mutex>
#include <utility>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/data_dir.hpp"
#include "core/config/helpers.hpp"

namespace norvale::kurum {
namespace {

constexpr std::string_view kLogTarget = "norvale_core::kurum";

// The process-wide copy: empty at start, filled by the first usable load or
// by an update, never emptied. Each lock is held only for a copy; the file is
// read and written outside it.
struct Cache {
    std::shared_mutex lock;
    std::optional<DestekAnahtar> key;
};

Cache& cache() {
    static Cache instance;
    return instance;
}

}  // namespace

std::filesystem::path destek_anahtari_yolu() { return config::data_dir() / "kurum-anahtar.json"; }

std::optional<DestekAnahtar> destek_anahtarini_oku(std::string_view text) {
    auto key = json::read<DestekAnahtar>(text);
    if (!key || key->pubkey.empty()) return std::nullopt;
    return std::move(*key);
}

std::optional<DestekAnahtar> destek_anahtarini_yukle() {
    Cache& c = cache();
    {
        std::shared_lock reading(c.lock);
        if (c.key) return c.key;
    }
    const auto content = files::read_file(destek_anahtari_yolu());
    if (!content || !*content) return std::nullopt;
    auto key = destek_anahtarini_oku(**content);
    if (!key) return std::nullopt;
    std::unique_lock writing(c.lock);
    // An update that ran while the file was read holds the newer key; the
    // file may still hold the older one.
    if (!c.key) c.key = key;
    return c.key;
}

void destek_anahtarini_guncelle(std::vector<std::uint8_t> public_key, std::vector<std::string> iptal) {
    const DestekAnahtar key{config::lower_hex(public_key), std::move(iptal), config::unix_now()};
    {
        Cache& c = cache();
        std::unique_lock writing(c.lock);
        c.key = key;
    }
    if (auto written = files::write_file_atomic(destek_anahtari_yolu(), json::write(key)); !written) {
        log::warn(kLogTarget, "kurum anahtarı yazılamadı: " + written.error().full_text());
    }
}

}  // namespace norvale::kurum
