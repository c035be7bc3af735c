// The blocking pieces the file streams share: a file with its one transfer
// buffer, owned jointly by the task and the blocking job working on it (a
// job whose wait was cancelled still runs to its end), the reads and writes
// that retry after interruptions, and the streaming SHA-256 digest.
#pragma once

#include <sodium.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "core/files/records.hpp"

namespace norvale::files::detail {

class Sha256 {
public:
    Sha256();
    void update(std::span<const std::uint8_t> bytes);
    std::array<std::uint8_t, digest_size> finish();

private:
    crypto_hash_sha256_state state_{};
};

struct TransferFile {
    UniqueFd fd;
    std::vector<std::uint8_t> buffer = std::vector<std::uint8_t>(chunk_size);  // zero-filled
    Sha256 digest;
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

// One read of at most `out.size()` bytes; 0 at the end of the file.
Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out);
// Fills `out`; fails with `short_text` when the file ends first.
Result<void> read_full(int fd, std::span<std::uint8_t> out, const char* short_text);
Result<void> write_full(int fd, std::span<const std::uint8_t> bytes);
// Reads and hashes the first `length` bytes of `file`; the position is then `length`.
Result<void> hash_prefix(TransferFile& file, std::uint64_t length, const char* short_text);

}  // namespace norvale::files::detail
