#include "core/files/pump.hpp"

#include <algorithm>
#include <optional>
#include <span>
#include <string>
#include <utility>

#include "core/files/errors.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::files::detail {
namespace {

using ReadJob = rt::JoinHandle<Result<std::size_t>>;
using StoreJob = rt::JoinHandle<Result<void>>;

bool stopped(const PumpOptions& options) { return options.stop && options.stop->load(std::memory_order_acquire); }

std::size_t chunk_of(const TransferFile& file, std::uint64_t left) {
    return static_cast<std::size_t>(std::min<std::uint64_t>(left, file.buffer_size));
}

std::span<std::uint8_t> bytes_of(const TransferFile& file, std::size_t buffer, std::size_t length) {
    return file.buffer(buffer).first(length);
}

// Reads at most `want` bytes into `buffer` (and hashes what came) on the
// blocking pool; 0 at the end of the file.
ReadJob read_ahead(const rt::Executor& executor, SharedFile file, std::size_t buffer, std::size_t want, bool hash) {
    return rt::spawn(executor, rt::run_blocking([file = std::move(file), buffer, want, hash]() -> Result<std::size_t> {
                         const std::span<std::uint8_t> bytes = bytes_of(*file, buffer, want);
                         auto got = read_some(file->fd.get(), bytes);
                         if (got && hash) file->digest.update(bytes.first(*got));
                         return got;
                     }));
}

// Writes `length` bytes of `buffer` at `position` and hashes them, both at once.
rt::awaitable<Result<void>> store(SharedFile file, std::size_t buffer, std::size_t length, std::uint64_t position,
                                  bool hash) {
    auto write = [file, buffer, length, position] {
        return write_full_at(file->fd.get(), bytes_of(*file, buffer, length), position);
    };
    if (!hash) {
        auto writing = rt::run_blocking(std::move(write));
        co_return co_await std::move(writing);
    }
    const auto executor = co_await rt::asio::this_coro::executor;
    auto writing = rt::spawn(executor, rt::run_blocking(std::move(write)));
    auto hashing = rt::run_blocking([file, buffer, length] { file->digest.update(bytes_of(*file, buffer, length)); });
    (void)co_await std::move(hashing);
    auto joining = writing.join();
    co_return co_await std::move(joining);
}

// Waits for the chunk being stored, if any, and reports it once it is.
rt::awaitable<Result<void>> finish_storing(std::optional<StoreJob>& storing, std::size_t length,
                                           const PumpOptions& options) {
    if (!storing) co_return Result<void>{};
    auto joining = storing->join();
    Result<void> stored = co_await std::move(joining);
    storing.reset();
    if (stored && options.moved) options.moved(length);
    co_return stored;
}

}  // namespace

rt::awaitable<Result<void>> send_from_file(quic::SendStream& stream, SharedFile file, std::uint64_t length,
                                           PumpOptions options, std::string shrunk) {
    if (length == 0) co_return Result<void>{};
    if (stopped(options)) co_return fail(std::string(text_stopped));
    const auto executor = co_await rt::asio::this_coro::executor;
    std::size_t current = 0;
    std::optional<ReadJob> reading = read_ahead(executor, file, current, chunk_of(*file, length), options.hash);
    Result<void> outcome;
    for (std::uint64_t left = length;;) {
        auto joining = reading->join();
        const Result<std::size_t> got = co_await std::move(joining);
        reading.reset();
        if (!got) co_return std::unexpected(got.error());
        if (*got == 0) co_return fail(std::move(shrunk));
        left -= *got;
        if (left > 0 && !stopped(options)) {
            reading = read_ahead(executor, file, current ^ 1, chunk_of(*file, left), options.hash);
        }
        auto writing = stream.write_all(bytes_of(*file, current, *got));
        if (auto written = co_await std::move(writing); !written) {
            outcome = std::unexpected(Error(written.error()));
            break;
        }
        if (options.moved) options.moved(*got);
        if (left == 0) break;
        if (!reading) {
            outcome = fail(std::string(text_stopped));
            break;
        }
        current ^= 1;
    }
    if (reading) {
        auto joining = reading->join();
        (void)co_await std::move(joining);
    }
    co_return outcome;
}

rt::awaitable<Result<void>> receive_into_file(quic::RecvStream& stream, SharedFile file, std::uint64_t position,
                                              std::uint64_t length, PumpOptions options,
                                              Error (*cut)(const Error& read_error)) {
    const auto executor = co_await rt::asio::this_coro::executor;
    std::optional<StoreJob> storing;  // the chunk before the one the stream fills
    std::size_t storing_length = 0;
    std::size_t current = 0;
    Result<void> outcome;
    for (std::uint64_t left = length; left > 0;) {
        if (stopped(options)) {
            outcome = fail(std::string(text_stopped));
            break;
        }
        const std::size_t want = chunk_of(*file, left);
        auto reading = stream.read_exact(bytes_of(*file, current, want));
        if (auto read = co_await std::move(reading); !read) {
            outcome = std::unexpected(cut(read.error()));
            break;
        }
        auto finishing = finish_storing(storing, storing_length, options);
        if (outcome = co_await std::move(finishing); !outcome) break;
        storing.emplace(rt::spawn(executor, store(file, current, want, position, options.hash)));
        storing_length = want;
        position += want;
        left -= want;
        current ^= 1;
    }
    auto finishing = finish_storing(storing, storing_length, options);
    Result<void> last = co_await std::move(finishing);
    co_return outcome ? last : outcome;
}

}  // namespace norvale::files::detail
