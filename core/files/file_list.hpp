// Both ends of a file-list stream (kind 2): the copied or sent files and
// folders walked into one `ClipboardFileList` and streamed after it, and the
// receiving of such a list into the download folder, with every name the
// peer chose checked and every root claimed under a name of its own.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "proto/streams.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::files {

// Where a list transfer stands.
struct ListProgress {
    std::string label;  // the one root's name, else the translated "{} öğe"
    std::string path;   // the entry being moved; empty in the last report
    std::uint64_t id = 0;
    std::uint64_t done = 0;
    std::uint64_t total = 0;
};
// Called before each file, at most every 200 ms while one moves, and once
// at the end. From the transfer's task; it must not wait.
using ListProgressReport = std::function<void(const ListProgress&)>;

// Walks `paths` and sends them as list `id` of `kind` on a new stream.
// Fails with "gönderilecek dosya yok" when nothing is found, with the
// translated too-large text for a clipboard list above 4 GiB (exactly 4 GiB
// passes), with "dosya okunurken kısaldı: {}" (the path) for a file that
// shrank since the walk, else with the system's or the transport's error; a
// stream that failed is reset. A file that grew is sent up to its walked size.
rt::awaitable<Result<void>> send_file_list(quic::Connection connection, std::vector<std::filesystem::path> paths,
                                           proto::FileListKind kind, std::uint64_t id, ListProgressReport progress);

// Receives the files of `list` (read from `stream` already) below
// download_dir(): a sent list there, a clipboard list in "Pano/<id as 16
// hex digits>". Each root is claimed under a free numbered name, so no two
// roots or transfers share a file. Fails before writing with "geçersiz ad",
// "geçersiz kök adı", the too-large text (a clipboard list above 4 GiB) or
// the free-space error; later with "geçersiz yol: {}", "bilinmeyen kök: {}",
// "aktarım kesildi: {}" or the system's error, after removing the file it
// was cut off in (finished files stay). Returns the roots' local paths in
// list order.
rt::awaitable<Result<std::vector<std::filesystem::path>>> receive_file_list(quic::RecvStream& stream,
                                                                            proto::ClipboardFileList list,
                                                                            ListProgressReport progress);

}  // namespace norvale::files
