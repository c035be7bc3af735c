// Thread "guncelleme": reads the manifest again, checks that it still offers
// the version found and that this system's package entry is sound, streams
// the package beside the executable while hashing it, verifies size and
// SHA-256 and swaps it in. Every outcome ends in one final `UpdateStatus`.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/https/client.hpp"
#include "app/update/manifest.hpp"
#include "app/update/status.hpp"
#include "base/error.hpp"

namespace norvale::kurulum {

inline constexpr std::chrono::seconds manifest_time_limit{15};
inline constexpr std::uint64_t manifest_cap = 262'144;
inline constexpr std::chrono::seconds package_time_limit{3600};
inline constexpr std::size_t package_buffer = 262'144;
inline constexpr std::chrono::milliseconds progress_interval{250};
inline constexpr std::uint64_t max_package_size = 2'000'000'000;

// The package of this operating system: "Norvale.exe" on Windows,
// "Norvale-macOS.dmg" on macOS, none elsewhere.
std::optional<std::string> package_for_this_system();

// What the check hands to the download thread.
struct DownloadRequest {
    std::string version;  // as the check stored it
    std::string update_address;
    std::optional<std::string> package;               // `package_for_this_system()`
    std::optional<std::filesystem::path> executable;  // `running_executable()`
    https::Agent agent;
    update::ChangeCallback on_change;  // passed to every status change
};

// Starts thread "guncelleme" running `download_update`. The status is
// `Downloading` already; a thread that cannot start makes it `InstallFailed`
// with the system's text, so that the next check tries again.
void start_download(DownloadRequest request);

// The body of the thread: the whole attempt, ending in `Installed`,
// `AutoUpdateFailed` or `InstallFailed` (each of the latter also written to
// standard error as "[güncelleme] güncelleme kurulamadı: <text>").
void download_update(const DownloadRequest& request);

// Whether an entry may be fetched: `sha256` of 64 hexadecimal digits (either
// case) and `boyut` within 1 to 2,000,000,000.
bool dosya_gecerli(const update::Dosya& dosya);

// The package's address: the manifest's up to its last "/", then "/" and
// the name (an address without "/" is taken whole).
std::string package_address(std::string_view manifest_address, std::string_view name);

// "{} sürüm bilgisinde yok" (translated) with the package name.
Error paket_yok_hatasi(std::string_view name);

// One package to fetch into `target`.
struct Paket {
    std::string address;
    std::uint64_t boyut = 0;
    std::string sha256;  // 64 lower-case hexadecimal digits
};
// Where progress goes: `Downloading` (version, received, boyut) at most every 250 ms.
struct Progress {
    std::string version;
    update::ChangeCallback on_change;
};

// Creates (or truncates) `target`, reads at most `boyut` + 1 bytes of the
// package into it in pieces of up to 256 KiB while hashing them, flushes it
// to disk, then checks the size ("eksik indirme (<received> / <boyut>
// bayt)") and the digest ("paket özeti tutmuyor; güncelleme kurulmadı",
// translated). HTTPS only, redirects included, within an hour. Errors: the
// client's, the system's for file errors (`ManualUpdate::folder_not_writable`
// when the file is refused for lack of permission), or those two texts.
// The caller deletes `target` after a failure.
Result<void> paketi_indir(const https::Agent& agent, const Paket& paket, const std::filesystem::path& target,
                          const Progress& progress);

}  // namespace norvale::kurulum
