#include "base/files.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>

#include <fmt/format.h>

namespace norvale::files {
namespace {

Error os_error() { return Error::from_errno("{}"); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::open(path, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Closes a descriptor when it goes out of scope.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};


std::filesystem::path temporary_path_for(const std::filesystem::path& path) {
    static std::atomic<std::uint64_t> counter{0};
    auto name = path.stem();
    name += fmt::format(".{}-{}.tmp", ::getpid(), counter.fetch_add(1));
    return path.parent_path() / name;
}

}  // namespace

Result<void> write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error());
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

std::optional<std::string> last_component(const std::filesystem::path& path) {
    const std::string_view text = path.native();
    std::string_view last;
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('/', start), text.size());
        const std::string_view part = text.substr(start, end - start);
        if (!part.empty() && part != ".") last = part;
        start = end + 1;
    }
    if (last.empty() || last == "..") return std::nullopt;
    return std::string(last);
}

Result<void> create_private_dirs(const std::filesystem::path& dir) {
    if (dir.empty()) return {};
    std::filesystem::path partial;
    for (const auto& part : dir) {
        partial /= part;
        if (::mkdir(partial.c_str(), 0700) == 0 || errno == EEXIST) continue;
        return fail(os_error());
    }
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0) return fail(os_error());
    if (!S_ISDIR(st.st_mode)) return fail(Error::from_os(ENOTDIR, "{}"));
    return {};
}

Result<std::optional<std::string>> read_file(const std::filesystem::path& path) {
    const int fd = open_retrying(path.c_str(), O_RDONLY);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return fail(os_error());
    }
    const Fd guard{fd};
    std::string content;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(os_error());
        }
        if (n == 0) break;
        content.append(buf, static_cast<std::size_t>(n));
    }
    return std::optional<std::string>(std::move(content));
}

Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes) {
    const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(os_error());
    const Fd guard{fd};
    // A file left by an earlier failed write keeps its old mode under O_TRUNC.
    if (::fchmod(fd, 0600) != 0) return fail(os_error());
    if (auto written = write_all(fd, bytes); !written) return written;
    if (::fsync(fd) != 0) return fail(os_error());
    return {};
}

Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes) {
    if (auto r = create_private_dirs(path.parent_path()); !r) return r;
    const auto temporary = temporary_path_for(path);
    Result<void> result = write_private_file(temporary, bytes);
    if (result && ::rename(temporary.c_str(), path.c_str()) != 0) result = fail(os_error());
    if (!result) {
        ::unlink(temporary.c_str());
        return result;
    }
    // The rename is durable once the folder is flushed; a folder that cannot
    // be flushed (some file systems refuse) still holds the new file.
    const auto folder = path.parent_path().empty() ? std::filesystem::path(".") : path.parent_path();
    if (const int dir = open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY); dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
}

Result<std::filesystem::path> keep_aside(const std::filesystem::path& path) {
    auto aside = path;
    aside += ".bozuk";
    if (::rename(path.c_str(), aside.c_str()) != 0) return fail(os_error());
    return aside;
}

Result<FileLock> FileLock::acquire(const std::filesystem::path& lock_file) {
    if (auto r = create_private_dirs(lock_file.parent_path()); !r) return std::unexpected(std::move(r.error()));
    const int fd = open_retrying(lock_file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW, 0600);
    if (fd < 0) return fail(os_error());
    FileLock lock(fd);
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) return fail(os_error());
    }
    return lock;
}


}  // namespace norvale::files
