#include "core/files/file_io.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/sodium.hpp"

namespace norvale::files::detail {

Sha256::Sha256() {
    ensure_sodium();
    crypto_hash_sha256_init(&state_);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_update(&state_, bytes.data(), bytes.size());
}

std::array<std::uint8_t, digest_size> Sha256::finish() {
    std::array<std::uint8_t, digest_size> out{};
    crypto_hash_sha256_final(&state_, out.data());
    return out;
}

void Throttle::report(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ <= interval_) return;
    last_ = now;
    if (report_) report_(done);
}

Result<std::size_t> read_some(int fd, std::span<std::uint8_t> out) {
    for (;;) {
        const ssize_t got = ::read(fd, out.data(), out.size());
        if (got >= 0) return static_cast<std::size_t>(got);
        if (errno != EINTR) return std::unexpected(Error::from_errno("{}"));
    }
}

Result<void> read_full(int fd, std::span<std::uint8_t> out, const char* short_text) {
    while (!out.empty()) {
        const auto got = read_some(fd, out);
        if (!got) return std::unexpected(got.error());
        if (*got == 0) return fail(short_text);
        out = out.subspan(*got);
    }
    return {};
}

Result<void> write_full(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::from_errno("{}"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
    }
    return {};
}

Result<void> hash_prefix(TransferFile& file, std::uint64_t length, const char* short_text) {
    for (std::uint64_t left = length; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, file.buffer.size()));
        const std::span<std::uint8_t> bytes(file.buffer.data(), piece);
        if (auto read = read_full(file.fd.get(), bytes, short_text); !read) return read;
        file.digest.update(bytes);
        left -= piece;
    }
    return {};
}

}  // namespace norvale::files::detail
