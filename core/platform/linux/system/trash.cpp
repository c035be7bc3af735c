#include "core/platform/linux/system/trash.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fmt/format.h>
#include <optional>

#include "base/error.hpp"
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

struct TrashPlace {
    std::filesystem::path dir;
    std::filesystem::path top;  // empty for the home trash, whose records keep absolute paths
};

// The home trash for files on its own file system, else the trash at the top
// of the file's file system: the shared ".Trash/$uid" when the administrator
// set one up (a sticky folder, not a link), else ".Trash-$uid".
TrashPlace trash_for(const std::filesystem::path& file, dev_t device) {
    const auto home = home_trash_dir();
    if (device_of(existing_ancestor(home)) == device) return {home, {}};
    const auto top = mount_top(file.parent_path(), device);
    struct stat shared {};
    const auto shared_dir = top / ".Trash";
    if (::lstat(shared_dir.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
        return {shared_dir / std::to_string(::getuid()), top};
    }
    return {top / fmt::format(".Trash-{}", ::getuid()), top};
}

int make_private_dir(const std::filesystem::path& dir) {
    std::error_code error;
    std::filesystem::create_directories(dir, error);
    if (error) return error.value();
    ::chmod(dir.c_str(), 0700);
    return 0;
}

}  // namespace

Result<void> move_to_recycle_bin(const std::filesystem::path& given) {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(given, error).lexically_normal();
    if (error || !path.has_filename()) return trash_failure(error ? error.value() : EINVAL);
    const auto device = device_of(path);
    if (!device) return trash_failure(errno);

    const TrashPlace place = trash_for(path, *device);
    const auto files = place.dir / "files";
    const auto info = place.dir / "info";
    if (const int code = make_private_dir(files); code != 0) return trash_failure(code);
    if (const int code = make_private_dir(info); code != 0) return trash_failure(code);

    // The info file is created exclusively first: it reserves the name.
    const std::string stem = path.stem().string(), extension = path.extension().string();
    std::string name = path.filename().string();
    int fd = -1;
    for (int n = 2; fd < 0; ++n) {
        const auto info_file = info / (name + ".trashinfo");
        fd = ::open(info_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST) return trash_failure(errno);
        if (fd < 0) name = fmt::format("{}.{}{}", stem, n, extension);
    }
    const auto info_file = info / (name + ".trashinfo");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    const std::string original = place.top.empty() ? path.string() : path.lexically_relative(place.top).string();
    const std::string record = trash_info_text(original, local);
    const bool written = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    const int write_error = errno;
    ::close(fd);
    if (!written) {
        ::unlink(info_file.c_str());
        return trash_failure(write_error == 0 ? EIO : write_error);
    }
    if (::rename(path.c_str(), (files / name).c_str()) != 0) {
        const int code = errno;
        ::unlink(info_file.c_str());
        return trash_failure(code);
    }
    return {};
}

}  // namespace norvale::platform
