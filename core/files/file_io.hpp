// The blocking pieces the file streams share: a file with its two transfer
// buffers, owned jointly by the task and the blocking jobs working on it (a
// job whose wait was cancelled still runs to its end), the reads and writes
// that retry after interruptions, and the streaming SHA-256 digest.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "core/files/records.hpp"

struct hash_hd_st;  // GnuTLS's hash state, kept out of the includers' sight

namespace norvale::files::detail {

// GnuTLS's SHA-256, which uses the processor's SHA instructions where it
// has them: several times the speed of a portable one, and the digest is
// what a transfer waits for when the stream and the disk are fast.
class Sha256 {
public:
    Sha256();  // throws std::bad_alloc when GnuTLS cannot make its state
    void update(std::span<const std::uint8_t> bytes);
    // The digest of everything given so far; the state starts afresh.
    std::array<std::uint8_t, digest_size> finish();

private:
    struct Release {
        void operator()(hash_hd_st* state) const;
    };
    std::unique_ptr<hash_hd_st, Release> state_;
};

// One chunk is read or written while the other crosses the stream.
inline constexpr std::size_t transfer_buffers = 2;

struct TransferFile {
    // Buffers of a chunk, or fewer bytes for files of at most `largest`
    // bytes, since a folder of small files makes one per file.
    explicit TransferFile(std::uint64_t largest);

    std::span<std::uint8_t> buffer(std::size_t index) const { return {buffers_[index].get(), buffer_size}; }

    UniqueFd fd;
    const std::size_t buffer_size;
    Sha256 digest;

private:
    std::array<std::unique_ptr<std::uint8_t[]>, transfer_buffers> buffers_;  // not zero-filled
};
using SharedFile = std::shared_ptr<TransferFile>;

// Calls its operation with the bytes done when more than `interval` has
// passed since the last call (or since it was made), and always at `finish`.
class Throttle {
public:
    Throttle(std::chrono::milliseconds interval, std::function<void(std::uint64_t)> report)
        : interval_(interval), report_(std::move(report)) {}
    void report(std::uint64_t done);
    void finish(std::uint64_t done) const {
        if (report_) report_(done);
    }

private:
    std::chrono::milliseconds interval_;
    std::function<void(std::uint64_t)> report_;
    std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

// Opens `path` to be read from start to end (the kernel reads ahead
// further than for random access); the system's error when it cannot.
Result<UniqueFd> open_to_read(const std::filesystem::path& path);
// One read of at most `out.size()` bytes; 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out);
// Fills `out`; fails with `short_text` when the file ends first.
Result<void> read_full(int fd, std::span<std::uint8_t> out, const char* short_text);
// Writes all of `bytes` at `position`, leaving the file position alone.
Result<void> write_full_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t position);
// Reads and hashes the first `length` bytes of `file`; the position is then `length`.
Result<void> hash_prefix(TransferFile& file, std::uint64_t length, const char* short_text);

}  // namespace norvale::files::detail
