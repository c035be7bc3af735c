// The body of an upload or a download: the file's bytes from an offset, then
// the SHA-256 digest of the whole file; and the partial file a receiver
// collects it in until the digest matched. File work runs on the blocking
// pool; the stream work on the caller's task.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

#include "base/error.hpp"
#include "proto/streams.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::files {

// Opens a unidirectional stream for file content: its send priority below
// the control and video streams, and its kind byte written.
rt::awaitable<Result<quic::SendStream>> open_file_stream(quic::Connection connection, proto::StreamKind kind);

// Set by the owner of a transfer to stop it at its next chunk; none: never.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;
// Takes the bytes done so far, at most once per 150 ms, and once at the end.
using Progress = std::function<void(std::uint64_t done)>;

// Sends bytes `offset` to `size` of `source`, then the digest of bytes 0 to
// `size` (the prefix is read and hashed, not sent), finishes the stream and
// waits until the peer has it all, stopped it or the connection ended.
// Fails with "Dosya açılamadı: {}", "Dosya okunamadı: {}" (the prefix),
// "Aktarım durduruldu", "Dosya aktarım sırasında kısaldı: {}" (the source
// path), the system's text for a failed read, or the transport's error.
rt::awaitable<Result<void>> send_file_body(quic::SendStream& stream, std::filesystem::path source, std::uint64_t offset,
                                           std::uint64_t size, StopFlag stop, Progress progress);

// Receives a body into `partial` and checks its digest; does not rename.
// With `offset` above 0 the partial file must exist, links not followed, and
// hold at least `offset` bytes, which are hashed and kept (anything after is
// cut off); with 0 it is created afresh (links not followed), its folder made
// when missing. Before writing, the file system must have room for the rest.
// A digest mismatch deletes the partial file; any other failure keeps it for
// a later resume. The caller stops the stream when this fails.
rt::awaitable<Result<void>> receive_file_body(quic::RecvStream& stream, std::filesystem::path partial,
                                              std::uint64_t offset, std::uint64_t size, StopFlag stop,
                                              Progress progress);

// Puts a verified partial file in the target's place: an existing target is
// deleted first ("Var olan dosya değiştirilemedi: {}"), then the partial file
// renamed ("Dosya adlandırılamadı: {}"). Blocking.
Result<void> replace_with_partial(const std::filesystem::path& partial, const std::filesystem::path& target);

// The length of `target`'s partial file; 0 when there is none, it is no
// regular file, or it cannot be read. Blocking.
std::uint64_t partial_length(const std::filesystem::path& target);

}  // namespace norvale::files
