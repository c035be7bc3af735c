// Record files of the data directory: whole-file reads, atomic replacement
// through a private temporary file, keeping a damaged file aside, and a
// cross-process lock for records that several processes change; and the
// last name of a path.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace norvale::files {

// The name of the last component of `path` ("a/b/" and "a/b/." name b);
// nothing for a root, an empty path and a path ending in "..".
std::optional<std::string> last_component(const std::filesystem::path& path);

// Creates `dir` and every missing parent with mode 0700; folders that exist
// are left as they are. The empty path (the current folder) needs nothing.
Result<void> create_private_dirs(const std::filesystem::path& dir);

// The whole content of `path`, or nothing when it does not exist. Any other
// failure (access denied, a folder, an I/O error) is an error.
Result<std::optional<std::string>> read_file(const std::filesystem::path& path);

// Writes all of `bytes` to `fd`, resuming after short writes and signals; the
// error is the operating system's text (a closed pipe fails with EPIPE, since
// the program ignores SIGPIPE).
Result<void> write_all(int fd, std::string_view bytes);

// Writes `bytes` alone into `path`, created or truncated, 0600 and never
// through a link, and flushes it to disk; the error is the operating
// system's text of the failed step.
Result<void> write_private_file(const std::filesystem::path& path, std::string_view bytes);

// Replaces `path` whole: creates its folder (0700), writes `bytes` to a fresh
// temporary file created 0600, flushes it to disk, renames it over `path` and
// flushes the folder. The temporary file is "<stem>.<pid>-<n>.tmp" beside
// `path`, unique to this call: several processes save the same records
// without coordinating, and a shared "<stem>.tmp" could be written by two of
// them at once and renamed into place half mixed. On failure `path` is untouched and the temporary file
// removed; the error is the operating system's text of the failed step.
Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view bytes);

// Renames a record file that cannot be read or understood to "<name>.bozuk"
// (replacing an older one) so that a new record can take its name without
// losing what it held. Returns the new path.
Result<std::filesystem::path> keep_aside(const std::filesystem::path& path);

// An exclusive flock(2) on a lock file, held until the object ends. It
// excludes other processes and other holders in this process alike (each
// acquisition opens its own descriptor), so it is not re-entrant.
class FileLock {
public:
    // Creates the lock file (0600, and its folder 0700) when missing and waits
    // for the lock.
    static Result<FileLock> acquire(const std::filesystem::path& lock_file);

private:
    explicit FileLock(int fd) : fd_(fd) {}
    UniqueFd fd_;  // closing the last descriptor releases the lock
};

}  // namespace norvale::files
