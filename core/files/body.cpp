#include "core/files/body.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <system_error>
#include <utility>

#include "core/dil/dil.hpp"
#include "core/files/errors.hpp"
#include "core/files/file_io.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/pump.hpp"
#include "core/files/records.hpp"
#include "rt/runtime.hpp"

namespace norvale::files {
namespace {

using namespace std::chrono_literals;
using detail::SharedFile;
using detail::TransferFile;

constexpr auto progress_interval = 150ms;
constexpr const char* prefix_short = "dosya beklenenden kısa";

// The bytes of a body from `offset` to `size`.
std::uint64_t after(std::uint64_t offset, std::uint64_t size) { return size - std::min(offset, size); }

// A body's bytes are hashed as they move, and its progress counts from byte 0.
detail::PumpOptions pump_options(const StopFlag& stop, detail::Throttle& throttle, std::uint64_t offset) {
    return {.hash = true, .stop = stop.get(), .moved = [&throttle, done = offset](std::size_t moved) mutable {
                done += moved;
                throttle.report(done);
            }};
}

Result<void> open_source(const SharedFile& file, const std::filesystem::path& source, std::uint64_t offset) {
    auto opened = detail::open_to_read(source);
    if (!opened) return std::unexpected(err_open_file(opened.error()));
    file->fd = std::move(*opened);
    if (auto prefix = detail::hash_prefix(*file, offset, prefix_short); !prefix) {
        return std::unexpected(err_read_file(prefix.error()));
    }
    return {};
}

// Reopens the partial file of a resume and keeps exactly its first `offset`
// bytes, hashed.
Result<void> reopen_partial(const SharedFile& file, const std::filesystem::path& partial, std::uint64_t offset) {
    file->fd.reset(::open(partial.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    if (file->fd.get() < 0) return std::unexpected(err_partial_missing());
    struct stat info {};
    if (::fstat(file->fd.get(), &info) != 0) return std::unexpected(Error::from_errno("{}"));
    if (!S_ISREG(info.st_mode)) return std::unexpected(err_partial_missing());
    if (static_cast<std::uint64_t>(info.st_size) < offset) return fail(std::string(text_partial_short));
    if (auto prefix = detail::hash_prefix(*file, offset, text_partial_short.data()); !prefix) return prefix;
    if (::ftruncate(file->fd.get(), static_cast<off_t>(offset)) != 0) return std::unexpected(Error::from_errno("{}"));
    return {};
}

// The folder a partial file lies in; "." for a bare name.
std::filesystem::path folder_of(const std::filesystem::path& partial) {
    return partial.has_parent_path() ? partial.parent_path() : std::filesystem::path(".");
}

Result<void> create_partial(const SharedFile& file, const std::filesystem::path& partial) {
    std::error_code failure;
    std::filesystem::create_directories(folder_of(partial), failure);
    if (failure) return std::unexpected(os_error(failure.value()));
    file->fd.reset(::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file->fd.get() < 0) return std::unexpected(err_create_file(Error::from_errno("{}")));
    return {};
}

}  // namespace

rt::awaitable<Result<quic::SendStream>> open_file_stream(quic::Connection connection, proto::StreamKind kind) {
    auto opening = connection.open_uni();
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return stream;
    auto prioritising = stream->set_priority(file_stream_priority);
    if (auto set = co_await std::move(prioritising); !set) co_return std::unexpected(set.error());
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(kind)};
    auto writing = stream->write_all(byte);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
    co_return stream;
}

rt::awaitable<Result<void>> send_file_body(quic::SendStream& stream, std::filesystem::path source, std::uint64_t offset,
                                           std::uint64_t size, StopFlag stop, Progress progress) {
    const SharedFile file = std::make_shared<TransferFile>(size);
    auto opening = rt::run_blocking([file, source, offset] { return open_source(file, source, offset); });
    if (auto opened = co_await std::move(opening); !opened) co_return opened;

    detail::Throttle throttle(progress_interval, std::move(progress));
    auto pumping = detail::send_from_file(stream, file, after(offset, size), pump_options(stop, throttle, offset),
                                          dil::yer_tutuculari_doldur(text_shrunk, {path_text(source)}));
    if (auto pumped = co_await std::move(pumping); !pumped) co_return pumped;
    const auto digest = file->digest.finish();
    auto writing = stream.write_all(digest);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
    auto finishing = stream.finish();
    if (auto finished = co_await std::move(finishing); !finished) co_return finished;
    auto receiving = stream.wait_received();
    (void)co_await std::move(receiving);  // received, stopped or gone: all the same here
    throttle.finish(size);
    co_return Result<void>{};
}

rt::awaitable<Result<void>> receive_file_body(quic::RecvStream& stream, std::filesystem::path partial,
                                              std::uint64_t offset, std::uint64_t size, StopFlag stop,
                                              Progress progress) {
    const SharedFile file = std::make_shared<TransferFile>(size);
    auto opening = rt::run_blocking([file, partial, offset, size]() -> Result<void> {
        auto opened = offset > 0 ? reopen_partial(file, partial, offset) : create_partial(file, partial);
        if (!opened) return opened;
        if (auto room = ensure_free_space(folder_of(partial), after(offset, size)); !room) {
            return std::unexpected(err_create_file(room.error()));
        }
        return {};
    });
    if (auto opened = co_await std::move(opening); !opened) co_return opened;

    detail::Throttle throttle(progress_interval, std::move(progress));
    auto pumping = detail::receive_into_file(stream, file, offset, after(offset, size),
                                             pump_options(stop, throttle, offset), err_transfer_cut);
    if (auto pumped = co_await std::move(pumping); !pumped) co_return pumped;
    auto closing = rt::run_blocking([file] { file->fd.reset(); });
    (void)co_await std::move(closing);

    std::array<std::uint8_t, digest_size> announced{};
    auto reading = stream.read_exact(announced);
    if (auto read = co_await std::move(reading); !read) co_return std::unexpected(err_digest(read.error()));
    if (announced != file->digest.finish()) {
        auto removing = rt::run_blocking([partial] { ::unlink(partial.c_str()); });
        (void)co_await std::move(removing);
        co_return fail(std::string(text_digest_mismatch));
    }
    throttle.finish(size);
    co_return Result<void>{};
}

Result<void> replace_with_partial(const std::filesystem::path& partial, const std::filesystem::path& target) {
    struct stat info {};
    if (::lstat(target.c_str(), &info) == 0) {
        const int removed = S_ISDIR(info.st_mode) ? ::rmdir(target.c_str()) : ::unlink(target.c_str());
        if (removed != 0) return std::unexpected(err_replace_existing_file(Error::from_errno("{}")));
    }
    if (::rename(partial.c_str(), target.c_str()) != 0) {
        return std::unexpected(err_rename_file(Error::from_errno("{}")));
    }
    return {};
}

std::uint64_t partial_length(const std::filesystem::path& target) {
    struct stat info {};
    const auto partial = partial_path_of(target);
    if (::lstat(partial.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
    return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace norvale::files
