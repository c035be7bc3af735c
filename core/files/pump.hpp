// Moves file bytes between a file and a stream with the stages side by side:
// a sender reads (and hashes) the next chunk on the blocking pool while the
// stream takes the current one; a receiver writes and hashes the last chunk,
// on two pool threads at once, while the stream fills the other buffer. Every
// job owns the file through `SharedFile`, and a pump returns only once no job
// of its own touches the file any more (unless its wait was cancelled).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>

#include "base/error.hpp"
#include "core/files/file_io.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::files::detail {

struct PumpOptions {
    bool hash = false;                        // every byte moved also goes into the file's digest
    const std::atomic<bool>* stop = nullptr;  // set: the pump ends with "Aktarım durduruldu" at its next chunk
    std::function<void(std::size_t)> moved;   // told each chunk's length once it is sent or stored
};

// Sends the next `length` bytes of `file` from its position. Fails with
// `shrunk` when the file ends first, the system's error of a failed read, or
// the stream's error.
rt::awaitable<Result<void>> send_from_file(quic::SendStream& stream, SharedFile file, std::uint64_t length,
                                           PumpOptions options, std::string shrunk);

// Receives `length` bytes into `file` from byte `position` on. Fails with
// `cut` of the stream's error when it ends or fails first, or with the
// system's error of a failed write.
rt::awaitable<Result<void>> receive_into_file(quic::RecvStream& stream, SharedFile file, std::uint64_t position,
                                              std::uint64_t length, PumpOptions options,
                                              Error (*cut)(const Error& read_error));

}  // namespace norvale::files::detail
