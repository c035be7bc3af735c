#include "core/files/fs_helpers.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <system_error>
#include <utility>

#include "base/files.hpp"
#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/dil.hpp"
#include "core/files/errors.hpp"
#include "core/files/records.hpp"

namespace norvale::files {
namespace fs = std::filesystem;

namespace {

std::optional<std::string> env(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// XDG_DOWNLOAD_DIR of user-dirs.dirs: a quoted absolute path or one that
// starts with "$HOME/".
std::optional<fs::path> xdg_download_dir(const fs::path& home) {
    const auto config = env("XDG_CONFIG_HOME");
    const fs::path file = (config && !config->empty() ? fs::path(*config) : home / ".config") / "user-dirs.dirs";
    std::ifstream in(file);
    constexpr std::string_view key = "XDG_DOWNLOAD_DIR=\"";
    for (std::string line; std::getline(in, line);) {
        if (!line.starts_with(key) || !line.ends_with('"')) continue;
        const std::string value = line.substr(key.size(), line.size() - key.size() - 1);
        if (value.starts_with("$HOME/")) return home / value.substr(6);
        if (value.starts_with('/')) return fs::path(value);
    }
    return std::nullopt;
}

bool exists_no_follow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// 0 when `candidate` was claimed, else the errno of the attempt.
int try_claim(const fs::path& candidate, Claim claim) {
    switch (claim) {
        case Claim::folder: return ::mkdir(candidate.c_str(), 0777) == 0 ? 0 : errno;
        case Claim::partial_file:
            if (exists_no_follow(candidate)) return EEXIST;
            [[fallthrough]];
        case Claim::file: {
            const fs::path created = claim == Claim::file ? candidate : partial_path_of(candidate);
            const int fd = ::open(created.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd < 0) return errno;
            ::close(fd);
            return 0;
        }
    }
    return EINVAL;
}

Error no_free_name(const fs::path& target) {
    return Error(
        dil::yer_tutuculari_doldur(dil::cevrilecek("Kullanılmayan bir ad bulunamadı: {}"), {path_text(target)}));
}

}  // namespace

std::string path_text(const fs::path& path) { return text::decode_lossy(path.native()); }

std::optional<fs::path> profile_dir() {
    if (auto home = env("HOME"); home && !home->empty()) return fs::path(*home);
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return fs::path(entry->pw_dir);
    }
    return std::nullopt;
}

fs::path download_dir() {
    if (auto own = env("NORVALE_DOWNLOADS")) return fs::path(*own);
    if (auto older = env("QUENDAL_DOWNLOADS")) return fs::path(*older);
    fs::path base;
    if (const auto home = profile_dir()) {
        base = xdg_download_dir(*home).value_or(*home / "Downloads");
    } else {
        std::error_code ignored;
        base = fs::temp_directory_path(ignored);
        if (base.empty()) base = "/tmp";
    }
    return base / "Norvale";
}

fs::path numbered_path(const fs::path& target, std::uint64_t n) {
    const std::string name = target.filename().native();
    const std::size_t dot = name.rfind('.');
    const bool has_extension = dot != std::string::npos && dot != 0 && name != "..";
    std::string numbered = text::decode_lossy(has_extension ? name.substr(0, dot) : name);
    numbered += " (" + std::to_string(n) + ")";
    if (has_extension) numbered += "." + text::decode_lossy(name.substr(dot + 1));
    return target.parent_path() / numbered;
}

fs::path free_target_path(const fs::path& target) {
    if (!exists_no_follow(target)) return target;
    for (std::uint64_t n = 1;; ++n) {
        fs::path candidate = numbered_path(target, n);
        if (!exists_no_follow(candidate)) return candidate;
    }
}

Result<fs::path> numbered_free_path(const fs::path& target) {
    if (!exists_no_follow(target)) return target;
    for (std::uint64_t n = 1; n <= max_numbered_name; ++n) {
        fs::path candidate = numbered_path(target, n);
        if (!exists_no_follow(candidate)) return candidate;
    }
    return std::unexpected(no_free_name(target));
}

Result<fs::path> claim_free_path(const fs::path& target, Claim claim) {
    for (std::uint64_t n = 0; n <= max_numbered_name; ++n) {
        fs::path candidate = n == 0 ? target : numbered_path(target, n);
        const int failure = try_claim(candidate, claim);
        if (failure == 0) return candidate;
        if (failure != EEXIST) return std::unexpected(os_error(failure));
    }
    return std::unexpected(no_free_name(target));
}

Result<void> make_dirs_below(const fs::path& base, std::span<const std::string> parts) {
    UniqueFd dir(::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0) return std::unexpected(Error::from_errno("{}"));
    for (const std::string& part : parts) {
        if (::mkdirat(dir.get(), part.c_str(), 0777) != 0 && errno != EEXIST) {
            return std::unexpected(Error::from_errno("{}"));
        }
        struct stat info {};
        if (::fstatat(dir.get(), part.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            return std::unexpected(Error::from_errno("{}"));
        }
        if (S_ISLNK(info.st_mode)) return std::unexpected(os_error(ELOOP));
        if (!S_ISDIR(info.st_mode)) return std::unexpected(os_error(ENOTDIR));
        UniqueFd next(::openat(dir.get(), part.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (next.get() < 0) return std::unexpected(Error::from_errno("{}"));
        dir = std::move(next);
    }
    return {};
}

Result<void> ensure_free_space(const fs::path& folder, std::uint64_t bytes) {
    struct statvfs info {};
    if (::statvfs(folder.c_str(), &info) != 0) return std::unexpected(Error::from_errno("{}"));
    const std::uint64_t blocks = info.f_bavail;
    const std::uint64_t block_size = info.f_frsize == 0 ? 1 : info.f_frsize;
    if (blocks < bytes / block_size + (bytes % block_size != 0 ? 1 : 0)) return std::unexpected(os_error(ENOSPC));
    return {};
}

Result<WalkResult> walk_files(std::span<const fs::path> paths) {
    WalkResult result;
    for (const fs::path& path : paths) {
        const auto name = last_component(path);
        if (!name) return std::unexpected(err_invalid_walk_path(path_text(path)));
        result.roots.push_back(text::decode_lossy(*name));
        if (auto walked = walk_dir(path, result.roots.back(), result.entries); !walked) {
            return std::unexpected(walked.error());
        }
    }
    for (const WalkEntry& entry : result.entries) result.total += entry.size;
    return result;
}

Result<void> walk_dir(const fs::path& path, const std::string& relative, std::vector<WalkEntry>& entries) {
    // Folders still to visit, the next one last; a folder's children go on in
    // reverse name order so that they come off in name order.
    std::vector<std::pair<fs::path, std::string>> pending{{path, relative}};
    while (!pending.empty()) {
        auto [current, name] = std::move(pending.back());
        pending.pop_back();
        struct stat info {};
        if (::lstat(current.c_str(), &info) != 0) return std::unexpected(Error::from_errno("{}"));
        if (S_ISLNK(info.st_mode)) continue;
        if (!S_ISDIR(info.st_mode)) {
            entries.push_back({name, static_cast<std::uint64_t>(info.st_size), false, current});
            continue;
        }
        entries.push_back({name, 0, true, std::nullopt});
        std::error_code failure;
        fs::directory_iterator listing(current, failure);
        if (failure) return std::unexpected(os_error(failure.value()));
        std::vector<std::string> children;
        for (; listing != fs::directory_iterator(); listing.increment(failure)) {
            if (failure) break;  // what could be read so far is walked
            children.push_back(listing->path().filename().native());
        }
        std::sort(children.begin(), children.end(), std::greater<>());
        for (const std::string& child : children) {
            pending.emplace_back(current / child, name + "/" + text::decode_lossy(child));
        }
    }
    return {};
}

}  // namespace norvale::files
