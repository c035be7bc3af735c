#include "core/platform/linux/system/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <expected>
#include <fmt/format.h>
#include <optional>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/dil.hpp"
#include "core/platform/system.hpp"

namespace norvale::platform {

std::string percent_encode_path(std::string_view path) {
    std::string out;
    for (const unsigned char c : path) {
        const bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                                std::string_view("-_.!~*'()/").find(static_cast<char>(c)) != std::string_view::npos;
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

std::string trash_info_text(std::string_view original_path, std::tm deleted_local) {
    return fmt::format("[Trash Info]\nPath={}\nDeletionDate={:04}-{:02}-{:02}T{:02}:{:02}:{:02}\n",
                       percent_encode_path(original_path), deleted_local.tm_year + 1900, deleted_local.tm_mon + 1,
                       deleted_local.tm_mday, deleted_local.tm_hour, deleted_local.tm_min, deleted_local.tm_sec);
}

std::filesystem::path home_trash_dir() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data == '/') {
        return std::filesystem::path(data) / "Trash";
    }
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home ? home : "/") / ".local/share/Trash";
}

namespace {

// The error of a failed move, with the system's error number as the code.
std::unexpected<Error> trash_failure(int code) {
    return fail(dil::bicimle(dil::cevir("Çöp kutusuna taşınamadı (kod {})"), {std::to_string(code)}));
}

std::optional<dev_t> device_of(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    return st.st_dev;
}

// The nearest existing folder at or above `path`.
std::filesystem::path existing_ancestor(std::filesystem::path path) {
    while (!device_of(path) && path.has_relative_path()) path = path.parent_path();
    return path;
}

// The top folder of the file system holding `path`.
std::filesystem::path mount_top(const std::filesystem::path& path, dev_t device) {
    std::filesystem::path top = path;
    while (top.has_relative_path()) {
        const auto parent = top.parent_path();
        if (device_of(parent) != device) break;
        top = parent;
    }
    return top;
}

// Whose folders are taken as they are found.
enum class Trust {
    // A folder another user could have made or changed first, such as the trash
    // at the top of a shared file system: only a folder of this user that
    // nobody else may enter is used.
    private_only,
    // A folder in the user's own home: one of this user is used and made private.
    own,
};

// Folder `name` in `parent`, created 0700 when missing; an errno when it is
// not a folder of the kind `trust` accepts. A private-only folder is opened
// without following a link.
std::expected<UniqueFd, int> open_trash_folder(int parent, const char* name, Trust trust) {
    const bool created = ::mkdirat(parent, name, 0700) == 0;
    if (!created && errno != EEXIST) return std::unexpected(errno);
    const int no_link = trust == Trust::private_only ? O_NOFOLLOW : 0;
    UniqueFd dir(::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | no_link));
    if (dir.get() < 0) return std::unexpected(errno);
    struct stat st {};
    if (::fstat(dir.get(), &st) != 0) return std::unexpected(errno);
    const bool ours = st.st_uid == ::getuid();
    if (trust == Trust::private_only && (!ours || (!created && (st.st_mode & 07777) != 0700))) {
        return std::unexpected(EACCES);
    }
    // Fresh folders pass through the umask; folders of the user's own are made private.
    if (ours && (st.st_mode & 07777) != 0700) (void)::fchmod(dir.get(), 0700);
    return dir;
}

// A trash ready for one move: its files/ and info/ folders stay open, so that
// nothing can put a link in their place between the checks and the move.
struct OpenTrash {
    std::filesystem::path dir;
    std::filesystem::path top;  // empty for the home trash, whose records keep absolute paths
    UniqueFd files;
    UniqueFd info;
};

std::expected<OpenTrash, int> open_trash(int parent, const char* name, Trust trust, std::filesystem::path dir,
                                         std::filesystem::path top) {
    auto trash = open_trash_folder(parent, name, trust);
    if (!trash) return std::unexpected(trash.error());
    auto files = open_trash_folder(trash->get(), "files", trust);
    if (!files) return std::unexpected(files.error());
    auto info = open_trash_folder(trash->get(), "info", trust);
    if (!info) return std::unexpected(info.error());
    return OpenTrash{std::move(dir), std::move(top), std::move(*files), std::move(*info)};
}

std::expected<OpenTrash, int> open_home_trash() {
    const auto home = home_trash_dir();
    if (auto made = files::create_private_dirs(home.parent_path()); !made) {
        return std::unexpected(made.error().os_code().value_or(EIO));
    }
    const UniqueFd parent(::open(home.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (parent.get() < 0) return std::unexpected(errno);
    return open_trash(parent.get(), home.filename().c_str(), Trust::own, home, {});
}

// The trash at the top of the file system holding `file`: the shared
// ".Trash/$uid" when the administrator set one up (a sticky folder, not a
// link), else ".Trash-$uid". Nothing when neither can be trusted.
std::optional<OpenTrash> open_top_trash(const std::filesystem::path& file, dev_t device) {
    const auto top = mount_top(file.parent_path(), device);
    const UniqueFd top_dir(::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (top_dir.get() < 0) return std::nullopt;
    const std::string uid = std::to_string(::getuid());
    struct stat shared {};
    if (::fstatat(top_dir.get(), ".Trash", &shared, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(shared.st_mode) &&
        (shared.st_mode & S_ISVTX)) {
        const UniqueFd shared_dir(::openat(top_dir.get(), ".Trash", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (shared_dir.get() >= 0) {
            if (auto trash =
                    open_trash(shared_dir.get(), uid.c_str(), Trust::private_only, top / ".Trash" / uid, top)) {
                return std::move(*trash);
            }
        }
    }
    const std::string own = ".Trash-" + uid;
    if (auto trash = open_trash(top_dir.get(), own.c_str(), Trust::private_only, top / own, top)) {
        return std::move(*trash);
    }
    return std::nullopt;
}

enum class Placed { moved, copied };

// Puts `from` into the trash's files/ as `name`: renamed there, or, from
// another file system (whose own trash could not be used), copied with links
// kept as links. A failed copy leaves nothing behind in the trash.
std::expected<Placed, int> place_in(const OpenTrash& trash, const std::filesystem::path& from,
                                    const std::string& name) {
    if (::renameat(AT_FDCWD, from.c_str(), trash.files.get(), name.c_str()) == 0) return Placed::moved;
    if (errno != EXDEV) return std::unexpected(errno);
    const auto to = trash.dir / "files" / name;
    std::error_code error;
    std::filesystem::copy(
        from, to, std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
    if (!error) return Placed::copied;
    std::error_code ignored;
    std::filesystem::remove_all(to, ignored);
    return std::unexpected(error.value());
}

}  // namespace

Result<void> move_to_recycle_bin(const std::filesystem::path& given) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(given, error).lexically_normal();
    if (error || !path.has_filename()) return trash_failure(error ? error.value() : EINVAL);
    const auto device = device_of(path);
    if (!device) return trash_failure(errno);

    // The home trash for files on its own file system, else the trash at the
    // top of the file's file system, else (one that cannot be trusted) the home
    // trash after all.
    std::optional<OpenTrash> trash;
    if (device_of(existing_ancestor(home_trash_dir())) != device) trash = open_top_trash(path, *device);
    if (!trash) {
        auto home = open_home_trash();
        if (!home) return trash_failure(home.error());
        trash = std::move(*home);
    }

    // The info file is created exclusively first: it reserves the name.
    const std::string stem = path.stem().string(), extension = path.extension().string();
    std::string name = path.filename().string();
    UniqueFd record_fd;
    for (int n = 2; record_fd.get() < 0; ++n) {
        record_fd.reset(::openat(trash->info.get(), (name + ".trashinfo").c_str(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (record_fd.get() < 0 && errno != EEXIST) return trash_failure(errno);
        if (record_fd.get() < 0) name = fmt::format("{}.{}{}", stem, n, extension);
    }
    const std::string info_name = name + ".trashinfo";
    const auto drop_record = [&] { ::unlinkat(trash->info.get(), info_name.c_str(), 0); };
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string original = trash->top.empty() ? path.string() : path.lexically_relative(trash->top).string();
    const std::string record = trash_info_text(original, local);
    const bool written = ::write(record_fd.get(), record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const int write_error = errno;
    record_fd.reset();
    if (!written) {
        drop_record();
        return trash_failure(write_error == 0 ? EIO : write_error);
    }
    const auto placed = place_in(*trash, path, name);
    if (!placed) {
        drop_record();
        return trash_failure(placed.error());
    }
    if (*placed == Placed::copied) {
        // The copy and its record stay: whatever of the original goes is safe in the trash.
        std::filesystem::remove_all(path, error);
        if (error) return trash_failure(error.value());
    }
    return {};
}

}  // namespace norvale::platform
