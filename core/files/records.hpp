// The byte layout of a session's file streams, shared by both ends: the
// upload and download headers, the partial file a receiver collects a file
// in, and the error values of every step that moves file content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "proto/frame.hpp"
#include "proto/streams.hpp"

namespace norvale::files {

// What the host does when the target of an upload exists; 0 to 2 are the
// queue's conflict answers under the same numbers.
enum class WriteMode : std::uint32_t {
    write,          // create, or replace the target once the file is verified
    skip_existing,  // store nothing and answer "Atlandı"
    keep_both,      // store under the next free numbered name
    resume,         // continue the partial file from `offset`
};
constexpr std::uint32_t wire_enum_size(WriteMode) { return 4; }

// Opens an upload stream (kind 4); one body follows.
struct UploadHeader {
    std::uint64_t id = 0;  // answered in `RequestResult`
    std::string folder;    // the host folder as its file browser names it
    std::string name;      // the file below `folder`, parts joined by "/"
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // first byte the body carries
    WriteMode mode = WriteMode::write;
    bool operator==(const UploadHeader&) const = default;
};

// Opens a download stream (kind 5); one body follows.
struct DownloadHeader {
    std::uint64_t id = 0;  // the viewer's `Download` request
    std::string name;      // the source file's own name
    std::uint64_t size = 0;
    std::uint64_t offset = 0;  // equal to the request's
    bool operator==(const DownloadHeader&) const = default;
};

// File bytes move in chunks of this size, through two buffers per transfer.
inline constexpr std::size_t chunk_size = 262144;
// A body ends with the SHA-256 digest of the whole file.
inline constexpr std::size_t digest_size = 32;
// Upload, download and file-list streams send below the control and video streams.
inline constexpr int file_stream_priority = -1;
// The application codes a receiver stops a stream with.
inline constexpr std::uint64_t stop_code_other = 0;
inline constexpr std::uint64_t stop_code_refused = 1;  // the session's permissions refuse it

inline constexpr std::string_view partial_suffix = ".norvale-parca";
// `target` with ".norvale-parca" appended to its whole last component.
std::filesystem::path partial_path_of(const std::filesystem::path& target);

// A random 64-bit id with its lowest bit set, so never 0.
std::uint64_t random_request_id();

Result<proto::Bytes> frame_upload_header(const UploadHeader& header);
Result<proto::Bytes> frame_download_header(const DownloadHeader& header);
Result<UploadHeader> decode_upload_header(std::span<const std::uint8_t> payload);
Result<DownloadHeader> decode_download_header(std::span<const std::uint8_t> payload);

// Reads the frame after a consumed kind byte; fails with the stream's
// error, the frame-size refusal or the decoder's error.
template <proto::ReadStream S>
boost::asio::awaitable<Result<UploadHeader>> read_upload_header(S& stream) {
    const auto payload = co_await proto::read_frame(stream);
    if (!payload) co_return std::unexpected(payload.error());
    co_return decode_upload_header(*payload);
}
template <proto::ReadStream S>
boost::asio::awaitable<Result<DownloadHeader>> read_download_header(S& stream) {
    const auto payload = co_await proto::read_frame(stream);
    if (!payload) co_return std::unexpected(payload.error());
    co_return decode_download_header(*payload);
}
// A file list's frame (`ClipboardFileList`) is read with
// proto::read_clipboard_file_list and written with
// proto::write_clipboard_file_list.

}  // namespace norvale::files
