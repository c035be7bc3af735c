#include "core/dagitim/dosya.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "base/files.hpp"
#include "base/log.hpp"
#include "core/config/settings_file.hpp"
#include "core/platform/system.hpp"

namespace norvale::dagitim {
namespace {

constexpr std::string_view log_target = "norvale_core::dagitim";

std::optional<struct stat> stat_following_links(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return info;
}

bool is_candidate(const std::filesystem::path& path) {
    const auto info = stat_following_links(path);
    return info && !S_ISDIR(info->st_mode);
}

// The first of the file, its folder and the folder a link leads it into
// that someone else could have written, or nothing when all are safe.
std::optional<std::filesystem::path> first_unsafe(const std::filesystem::path& folder,
                                                  const std::filesystem::path& file) {
    std::error_code error;
    const auto resolved = std::filesystem::canonical(file, error);
    std::vector<std::filesystem::path> checked{folder, file};
    if (!error) checked.push_back(resolved.parent_path());
    for (const auto& path : checked) {
        const auto info = stat_following_links(path);
        if (!info || !only_trusted_can_write({info->st_uid, info->st_mode}, ::geteuid())) return path;
    }
    return std::nullopt;
}

// All bytes of the file, or the error "{} okunamadı" with the cause.
Result<std::string> read_bytes(const std::filesystem::path& path) {
    auto bytes = files::read_file(path);
    const auto unreadable = fmt::format("{} okunamadı", path.string());
    if (!bytes) return fail(Error(unreadable, bytes.error()));
    if (!*bytes) return fail(Error(unreadable, Error::from_os(ENOENT, "{}")));
    return std::move(**bytes);
}

}  // namespace

bool only_trusted_can_write(const Ownership& ownership, uid_t running_user) {
    const bool trusted_owner = ownership.owner == 0 || ownership.owner == running_user;
    return trusted_owner && (ownership.mode & (S_IWGRP | S_IWOTH)) == 0;
}

AramaYerleri dagitim_arama_yerleri() {
    AramaYerleri yerler;
    if (const char* chosen = std::getenv(std::string(dagitim_yolu_degiskeni).c_str()); chosen != nullptr) {
        yerler.secilen = std::filesystem::path(chosen);
    }
    if (const auto folder = platform::executable_folder()) yerler.klasorler.push_back(*folder);
    yerler.klasorler.push_back(platform::program_data_dir());
    return yerler;
}

std::optional<std::filesystem::path> dagitim_dosyasini_bul(const AramaYerleri& yerler) {
    if (yerler.secilen && is_candidate(*yerler.secilen)) return yerler.secilen;
    for (const auto& folder : yerler.klasorler) {
        const auto file = folder / dagitim_dosyasi_adi;
        if (!is_candidate(file)) continue;
        const auto unsafe = first_unsafe(folder, file);
        if (!unsafe) return file;
        log::warn(log_target, fmt::format("kurulum dosyası güvenilir değil, yok sayıldı ({}): {} yalnız root'a ya "
                                          "da bu kullanıcıya ait olmalı, grup ve diğerleri yazamamalı",
                                          file.string(), unsafe->string()));
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> dagitim_dosyasini_bul() { return dagitim_dosyasini_bul(dagitim_arama_yerleri()); }

Result<OkunanDagitim> dagitim_dosyasini_oku(const std::filesystem::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return fail(bytes.error());
    auto dagitim = dagitim_from_json(*bytes);
    if (!dagitim) {
        return fail(Error(fmt::format("{} geçerli bir kurulum dosyası değil", path.string()), dagitim.error()));
    }
    return OkunanDagitim{std::move(*dagitim), dagitim_ozeti(*bytes)};
}

std::optional<UygulananDagitim> dagitim_dosyasini_uygula(config::Config& settings) {
    const auto path = dagitim_dosyasini_bul();
    if (!path) return std::nullopt;
    const auto bytes = read_bytes(*path);
    if (!bytes) return std::nullopt;
    auto ozet = dagitim_ozeti(*bytes);
    if (ozet == settings.deployment_hash) return std::nullopt;
    const auto dagitim = dagitim_from_json(*bytes);
    if (!dagitim) {
        log::warn(log_target,
                  fmt::format("kurulum dosyası okunamadı ({}): {}", path->string(), dagitim.error().full_text()));
        return std::nullopt;
    }
    auto satirlar = dagitimi_uygula(*dagitim, settings);
    settings.deployment_hash = std::move(ozet);
    // A failed save leaves the digest unstored on disk: the next start applies
    // the file again, which does no harm.
    (void)config::save_config(settings);
    log::info(log_target,
              fmt::format("kurum kurulum dosyası uygulandı: {} ({} ayar)", path->string(), satirlar.size()));
    return UygulananDagitim{*path, std::move(satirlar), dagitim->hizmet_kur.value_or(false)};
}

}  // namespace norvale::dagitim
