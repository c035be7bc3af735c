#include "core/files/file_io.hpp"

#include <fcntl.h>
#include <gnutls/crypto.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace norvale::files::detail {

Sha256::Sha256() {
    gnutls_hash_hd_t state = nullptr;
    if (gnutls_hash_init(&state, GNUTLS_DIG_SHA256) < 0) throw std::bad_alloc();
    state_.reset(state);
}

void Sha256::Release::operator()(hash_hd_st* state) const { gnutls_hash_deinit(state, nullptr); }

void Sha256::update(std::span<const std::uint8_t> bytes) {
    // Cannot fail for a digest GnuTLS made a state for.
    (void)gnutls_hash(state_.get(), bytes.data(), bytes.size());
}

std::array<std::uint8_t, digest_size> Sha256::finish() {
    std::array<std::uint8_t, digest_size> out{};
    gnutls_hash_output(state_.get(), out.data());
    return out;
}

TransferFile::TransferFile(std::uint64_t largest)
    : buffer_size(static_cast<std::size_t>(std::clamp<std::uint64_t>(largest, 1, chunk_size))) {
    for (auto& buffer : buffers_) buffer = std::make_unique_for_overwrite<std::uint8_t[]>(buffer_size);
}

void Throttle::report(std::uint64_t done) {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ <= interval_) return;
    last_ = now;
    if (report_) report_(done);
}

Result<UniqueFd> open_to_read(const std::filesystem::path& path) {
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return std::unexpected(Error::from_errno("{}"));
    (void)::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_SEQUENTIAL);  // only advice: a refusal changes nothing
    return fd;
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

Result<void> write_full_at(int fd, std::span<const std::uint8_t> bytes, std::uint64_t position) {
    while (!bytes.empty()) {
        const ssize_t put = ::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(position));
        if (put < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(Error::from_errno("{}"));
        }
        bytes = bytes.subspan(static_cast<std::size_t>(put));
        position += static_cast<std::uint64_t>(put);
    }
    return {};
}

Result<void> hash_prefix(TransferFile& file, std::uint64_t length, const char* short_text) {
    for (std::uint64_t left = length; left > 0;) {
        const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, file.buffer_size));
        const std::span<std::uint8_t> bytes = file.buffer(0).first(piece);
        if (auto read = read_full(file.fd.get(), bytes, short_text); !read) return read;
        file.digest.update(bytes);
        left -= piece;
    }
    return {};
}

}  // namespace norvale::files::detail
