#include "core/files/browser.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <system_error>
#include <utility>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/cevrilecek.hpp"
#include "core/files/errors.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/platform/system.hpp"
#include "proto/metin.hpp"

namespace norvale::files {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view text_data_dir = dil::cevrilecek("Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz");

std::optional<fs::path> canonical_of(const fs::path& path) {
    std::error_code failure;
    fs::path result = fs::canonical(path, failure);
    if (failure) return std::nullopt;
    return result;
}

// Component by component; `prefix` itself counts.
bool has_prefix(const fs::path& path, const fs::path& prefix) {
    auto [prefix_end, path_at] = std::mismatch(prefix.begin(), prefix.end(), path.begin(), path.end());
    if (prefix_end == prefix.end()) return true;
    // "/a/" ends in an empty component that "/a/b" lacks.
    return std::next(prefix_end) == prefix.end() && prefix_end->empty();
}

std::optional<fs::path> canonical_data_dir(const config::DataDir& home) { return canonical_of(home.path()); }

// The data directory, or a folder that holds it.
bool holds_data_dir(const config::DataDir& home, const fs::path& path) {
    const auto data = canonical_data_dir(home);
    return data && (has_prefix(path, *data) || has_prefix(*data, path));
}

bool is_folder(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool exists_no_follow(const fs::path& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

// Mount points under the folders where removable and extra drives appear.
std::vector<fs::path> drive_mounts() {
    std::vector<fs::path> drives{"/"};
    std::ifstream mounts("/proc/self/mounts");
    for (std::string line; std::getline(mounts, line);) {
        std::istringstream fields(line);
        std::string device;
        std::string point;
        if (!(fields >> device >> point)) continue;
        if (point.starts_with("/media/") || point.starts_with("/mnt/") || point.starts_with("/run/media/")) {
            drives.emplace_back(point);
        }
    }
    return drives;
}

void add_browse_root(std::vector<proto::RootEntry>& roots, const fs::path& path, std::string label) {
    const auto resolved = canonical_of(path);
    if (!resolved || !is_folder(*resolved)) return;
    std::string shown = display_path(*resolved);
    const bool known = std::any_of(roots.begin(), roots.end(), [&](const auto& root) { return root.path == shown; });
    if (!known) roots.push_back({std::move(shown), std::move(label)});
}

std::uint64_t modified_seconds(const struct stat& info) {
    return info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
}

// Trimmed, when valid.
std::optional<std::string> item_name(std::string_view name) {
    if (!is_valid_item_name(name)) return std::nullopt;
    return std::string(text::trim_space(name));
}

bool accepted(const config::DataDir& home, const config::Config& settings, const fs::path& path) {
    return resolve_browse_path(home, settings, display_path(path)).has_value();
}

// The entries of `folder` a browser shows: never a link, a system folder
// only when the settings allow them, nothing of the data directory. Each is
// looked at through the folder's own descriptor.
Result<std::vector<proto::DirEntry>> shown_entries(const config::DataDir& home, const config::Config& settings,
                                                   const fs::path& folder) {
    UniqueFd opened(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    DIR* stream = opened.get() < 0 ? nullptr : ::fdopendir(opened.get());
    if (stream == nullptr) return std::unexpected(err_read_folder(Error::from_errno("{}")));
    (void)opened.release();  // the stream owns it now
    const auto data = canonical_data_dir(home);
    std::vector<proto::DirEntry> entries;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        struct stat info {};
        if (::fstatat(::dirfd(stream), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(info.st_mode)) continue;
        const fs::path child = folder / name;
        if (!settings.browse_system && is_system_folder(child)) continue;
        if (data && has_prefix(child, *data)) continue;
        const bool dir = S_ISDIR(info.st_mode);
        entries.push_back({.name = text::decode_lossy(name),
                           .size = dir ? 0 : static_cast<std::uint64_t>(info.st_size),
                           .folder = dir,
                           .modified = modified_seconds(info)});
    }
    ::closedir(stream);
    return entries;
}

// Folders first, then by lower-case name; equal names keep the folder's order.
void sort_for_display(std::vector<proto::DirEntry>& entries) {
    std::vector<std::pair<std::string, proto::DirEntry>> keyed;
    for (proto::DirEntry& entry : entries) keyed.emplace_back(text::to_lower(entry.name), std::move(entry));
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
        if (a.second.folder != b.second.folder) return a.second.folder;
        return a.first < b.first;
    });
    entries.clear();
    for (auto& [key, entry] : keyed) entries.push_back(std::move(entry));
}

}  // namespace

std::string display_path(const fs::path& path) { return path_text(path); }

std::vector<proto::RootEntry> browse_root_list(const config::Config& settings) {
    std::vector<proto::RootEntry> roots;
    bool configured = false;
    for (const std::string& typed : settings.browse_roots) {
        const std::string_view trimmed = text::trim_space(typed);
        if (trimmed.empty()) continue;
        configured = true;
        std::string stripped(trimmed);
        while (stripped.size() > 1 && stripped.ends_with('/')) stripped.pop_back();
        const std::string last = fs::path(stripped).filename().native();
        add_browse_root(roots, fs::path(std::string(trimmed)),
                        last.empty() ? std::string(trimmed) : text::decode_lossy(last));
    }
    if (!configured) {
        if (const auto home = profile_dir()) add_browse_root(roots, *home, "Ana klasör");
    }
    if (settings.browse_system) {
        for (const fs::path& drive : drive_mounts()) add_browse_root(roots, drive, display_path(drive));
    }
    return roots;
}

std::vector<fs::path> canonical_browse_roots(const config::Config& settings) {
    std::vector<fs::path> paths;
    for (const proto::RootEntry& root : browse_root_list(settings)) {
        if (auto resolved = canonical_of(root.path)) paths.push_back(std::move(*resolved));
    }
    return paths;
}

Result<fs::path> resolve_browse_path(const config::DataDir& home, const config::Config& settings,
                                     std::string_view path) {
    std::string given(text::trim_space(path));
    if (given.empty()) return fail(dil::cevrilecek("Yol belirtilmedi"));
    std::replace(given.begin(), given.end(), '\\', '/');
    const fs::path asked(given);
    if (std::any_of(asked.begin(), asked.end(), [](const fs::path& part) { return part == ".."; })) {
        return fail(dil::cevrilecek("Geçersiz yol"));
    }
    const auto resolved = canonical_of(asked);
    if (!resolved) return std::unexpected(err_item_not_found());
    const auto roots = canonical_browse_roots(settings);
    if (roots.empty()) return fail(dil::cevrilecek("Bu bilgisayarda göz atılabilecek klasör tanımlı değil"));
    if (std::none_of(roots.begin(), roots.end(), [&](const fs::path& root) { return has_prefix(*resolved, root); })) {
        return fail(dil::cevrilecek("Bu klasöre erişim yok"));
    }
    if (!settings.browse_system && is_system_folder(*resolved)) {
        return fail(dil::cevrilecek("Sistem klasörleri kapalı"));
    }
    if (is_in_data_dir(home, *resolved)) return fail(std::string(text_data_dir));
    return *resolved;
}

bool is_system_folder(const fs::path& path) {
    static constexpr std::array<std::string_view, 18> names{"/windows",     "/program files", "/program files (x86)",
                                                            "/programdata", "/$recycle.bin",  "/system",
                                                            "/library",     "/private",       "/volumes/preboot",
                                                            "/usr",         "/bin",           "/sbin",
                                                            "/etc",         "/boot",          "/proc",
                                                            "/sys",         "/dev",           "/var/root"};
    std::string shown = text::to_lower(display_path(path));
    std::replace(shown.begin(), shown.end(), '\\', '/');
    for (const std::string_view name : names) {
        if (shown.ends_with(name) || shown.find(std::string(name) + "/") != std::string::npos) return true;
    }
    static constexpr std::array<std::string_view, 4> top_level{"/var", "/run", "/snap", "/lib"};
    auto top = path.begin();
    if (top != path.end()) ++top;
    const std::string first = top == path.end() ? std::string() : "/" + top->native();
    if (first == "/run" && has_prefix(path, "/run/media")) return false;
    return std::any_of(top_level.begin(), top_level.end(),
                       [&](std::string_view tree) { return tree == "/lib" ? first.starts_with(tree) : first == tree; });
}

bool is_in_data_dir(const config::DataDir& home, const fs::path& path) {
    const auto data = canonical_data_dir(home);
    return data && has_prefix(path, *data);
}

bool is_valid_item_name(std::string_view name) {
    const std::string_view trimmed = text::trim_space(name);
    if (trimmed.empty() || trimmed == "." || trimmed == ".." || trimmed.size() > 255) return false;
    for (std::size_t at = 0; at < trimmed.size();) {
        const char32_t c = text::next_code_point(trimmed, at);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
        if (std::u32string_view(U"\"*/:<>?\\|").find(c) != std::u32string_view::npos) return false;
    }
    return true;
}

Result<Listing> browse_list(const config::DataDir& home, const config::Config& settings, std::string_view path) {
    Listing listing;
    if (text::trim_space(path).empty()) {
        listing.roots = browse_root_list(settings);
        return listing;
    }
    auto resolved = resolve_browse_path(home, settings, path);
    if (!resolved) return std::unexpected(resolved.error());
    if (!is_folder(*resolved)) return fail(dil::cevrilecek("Bu bir klasör değil"));
    auto entries = shown_entries(home, settings, *resolved);
    if (!entries) return std::unexpected(std::move(entries.error()));
    sort_for_display(*entries);
    listing.entries = std::move(*entries);
    listing.writable = ::access(resolved->c_str(), W_OK) == 0;
    listing.path = display_path(*resolved);
    if (resolved->has_parent_path() && resolved->parent_path() != *resolved &&
        accepted(home, settings, resolved->parent_path())) {
        listing.parent = display_path(resolved->parent_path());
    }
    listing.roots = browse_root_list(settings);
    return listing;
}

Result<std::string> browse_create_folder(const config::DataDir& home, const config::Config& settings,
                                         std::string_view folder, std::string_view name) {
    const auto trimmed = item_name(name);
    if (!trimmed) return fail(dil::cevrilecek("Geçersiz klasör adı"));
    auto resolved = resolve_browse_path(home, settings, folder);
    if (!resolved) return std::unexpected(resolved.error());
    const fs::path target = *resolved / *trimmed;
    if (exists_no_follow(target)) return fail(dil::cevrilecek("Bu adda bir öğe zaten var"));
    if (::mkdir(target.c_str(), 0777) != 0) return std::unexpected(err_create_folder(Error::from_errno("{}")));
    return display_path(target);
}

Result<std::string> browse_rename(const config::DataDir& home, const config::Config& settings, std::string_view path,
                                  std::string_view new_name) {
    const auto trimmed = item_name(new_name);
    if (!trimmed) return fail(dil::cevrilecek("Geçersiz ad"));
    auto resolved = resolve_browse_path(home, settings, path);
    if (!resolved) return std::unexpected(resolved.error());
    if (resolved->parent_path() == *resolved) return fail(dil::cevrilecek("Kök klasörün adı değiştirilemez"));
    if (!accepted(home, settings, resolved->parent_path()))
        return fail(dil::cevrilecek("Bu öğenin adı değiştirilemez"));
    if (holds_data_dir(home, *resolved)) return fail(std::string(text_data_dir));
    const fs::path target = resolved->parent_path() / *trimmed;
    if (exists_no_follow(target)) return fail(dil::cevrilecek("Bu adda bir öğe zaten var"));
    // No replacing: an item that appears meanwhile is kept.
    if (::renameat2(AT_FDCWD, resolved->c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return fail(dil::cevrilecek("Bu adda bir öğe zaten var"));
        return std::unexpected(err_rename_item(Error::from_errno("{}")));
    }
    return display_path(target);
}

Result<void> browse_delete(const config::DataDir& home, const config::Config& settings, std::string_view path) {
    auto resolved = resolve_browse_path(home, settings, path);
    if (!resolved) return std::unexpected(resolved.error());
    const auto roots = canonical_browse_roots(settings);
    if (std::find(roots.begin(), roots.end(), *resolved) != roots.end()) {
        return fail(dil::cevrilecek("Kök klasör silinemez"));
    }
    if (holds_data_dir(home, *resolved)) return fail(std::string(text_data_dir));
    if (auto moved = platform::move_to_recycle_bin(*resolved); !moved) {
        return std::unexpected(err_recycle_bin(moved.error()));
    }
    return {};
}

Result<std::optional<UploadTarget>> browse_upload_target(const config::DataDir& home, const config::Config& settings,
                                                         std::string_view folder, std::string_view name,
                                                         WriteMode mode) {
    auto resolved = resolve_browse_path(home, settings, folder);
    if (!resolved) return std::unexpected(resolved.error());
    if (!is_folder(*resolved) || ::access(resolved->c_str(), W_OK) != 0) {
        return fail(dil::cevrilecek("Bu klasöre yazılamıyor"));
    }
    const auto parts = proto::guvenli_yol_parcalari(name);
    if (!parts) return fail(dil::cevrilecek("Geçersiz dosya adı"));
    fs::path target = *resolved;
    for (const std::string& part : *parts) target /= part;
    // No part is a link once the folders are made, so the lexical path is
    // where the file lands.
    if (holds_data_dir(home, target)) return fail(std::string(text_data_dir));
    if (parts->size() > 1) {
        const std::span<const std::string> folders(parts->data(), parts->size() - 1);
        if (auto made = make_dirs_below(*resolved, folders); !made) {
            if (made.error().os_code() == ELOOP) return fail(dil::cevrilecek("Geçersiz dosya yolu"));
            return std::unexpected(err_create_folder(made.error()));
        }
        std::error_code failure;
        const fs::path parent = fs::canonical(target.parent_path(), failure);
        if (failure) return std::unexpected(err_open_folder(os_error(failure.value())));
        if (!has_prefix(parent, *resolved)) return fail(dil::cevrilecek("Geçersiz dosya yolu"));
    }
    if (exists_no_follow(target)) {
        if (mode == WriteMode::skip_existing) return std::nullopt;
        if (mode == WriteMode::keep_both) {
            auto free = claim_free_path(target, Claim::partial_file);
            if (!free) return std::unexpected(free.error());
            target = std::move(*free);
        }
    }
    return UploadTarget{partial_path_of(target), target};
}

}  // namespace norvale::files
