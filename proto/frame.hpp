// Reading and writing frames and video frames on one direction of a stream.
// A stream is anything with the member coroutines `read_exact` and
// `write_all` (the QUIC streams, or an in-memory stream in tests).
#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <span>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "base/big_endian.hpp"
#include "base/error.hpp"
#include "proto/codec.hpp"
#include "proto/frame_limit.hpp"

namespace norvale::proto {

// Fills `out` completely, or fails with the stream's error when it ends early.
template <class S>
concept ReadStream = requires(S& stream, std::span<std::uint8_t> out) {
    { stream.read_exact(out) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
};

// Returns once every byte is handed to the stream, or fails with its error.
template <class S>
concept WriteStream = requires(S& stream, std::span<const std::uint8_t> data) {
    { stream.write_all(data) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
};

namespace detail {
template <ReadStream S>
boost::asio::awaitable<Result<std::uint32_t>> read_be32(S& stream) {
    std::array<std::uint8_t, 4> bytes{};
    if (auto read = co_await stream.read_exact(bytes); !read) co_return std::unexpected(read.error());
    co_return big_endian::load32(bytes);
}

// A zero-filled buffer of exactly `length` bytes, read whole.
template <ReadStream S>
boost::asio::awaitable<Result<Bytes>> read_exactly(S& stream, std::uint32_t length) {
    Bytes bytes(length);
    if (length > 0) {
        if (auto read = co_await stream.read_exact(bytes); !read) co_return std::unexpected(read.error());
    }
    co_return bytes;
}

template <class T, ReadStream S>
boost::asio::awaitable<Result<T>> read_decoded(S& stream, Result<T> (*decode)(std::span<const std::uint8_t>));
}  // namespace detail

// Writes a prepared frame (see `frame_message`) in one piece; a frame that
// could not be built is returned as the error and nothing is written.
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_frame(S& stream, Result<Bytes> frame) {
    if (!frame) co_return std::unexpected(frame.error());
    co_return co_await stream.write_all(*frame);
}

// Reads one frame and returns its payload. A length above `max_frame_length`
// fails with "çerçeve çok büyük: {}" before anything else is read; the stream
// is then out of step and must be abandoned.
template <ReadStream S>
boost::asio::awaitable<Result<Bytes>> read_frame(S& stream) {
    const auto length = co_await detail::read_be32(stream);
    if (!length) co_return std::unexpected(length.error());
    if (*length > max_frame_length) co_return std::unexpected(frame_too_large(*length));
    co_return co_await detail::read_exactly(stream, *length);
}

template <class T, ReadStream S>
boost::asio::awaitable<Result<T>> detail::read_decoded(S& stream,
                                                       Result<T> (*decode)(std::span<const std::uint8_t>)) {
    const auto payload = co_await read_frame(stream);
    if (!payload) co_return std::unexpected(payload.error());
    co_return decode(*payload);
}

// The message is encoded when the call is made, so it need not outlive the
// returned operation; the stream must.
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_viewer_msg(S& stream, const ViewerMsg& message) {
    return write_frame(stream, frame_message(message));
}
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_host_msg(S& stream, const HostMsg& message) {
    return write_frame(stream, frame_message(message));
}
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_client_msg(S& stream, const ClientMsg& message) {
    return write_frame(stream, frame_message(message));
}
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_server_msg(S& stream, const ServerMsg& message) {
    return write_frame(stream, frame_message(message));
}
// Writes only the frame: the kind byte before it and the file contents after
// it are the caller's.
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_clipboard_file_list(S& stream, const ClipboardFileList& list) {
    return write_frame(stream, frame_message(list));
}
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_device_proof(S& stream, const DeviceProof& proof) {
    return write_frame(stream, frame_message(proof));
}
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_erisim_belgesi(S& stream, const ErisimBelgesi& belge) {
    return write_frame(stream, frame_message(belge));
}

template <ReadStream S>
boost::asio::awaitable<Result<ViewerMsg>> read_viewer_msg(S& stream) {
    return detail::read_decoded(stream, &decode_viewer_msg);
}
template <ReadStream S>
boost::asio::awaitable<Result<HostMsg>> read_host_msg(S& stream) {
    return detail::read_decoded(stream, &decode_host_msg);
}
template <ReadStream S>
boost::asio::awaitable<Result<ClientMsg>> read_client_msg(S& stream) {
    return detail::read_decoded(stream, &decode_client_msg);
}
template <ReadStream S>
boost::asio::awaitable<Result<ServerMsg>> read_server_msg(S& stream) {
    return detail::read_decoded(stream, &decode_server_msg);
}
template <ReadStream S>
boost::asio::awaitable<Result<ClipboardFileList>> read_clipboard_file_list(S& stream) {
    return detail::read_decoded(stream, &decode_clipboard_file_list);
}
template <ReadStream S>
boost::asio::awaitable<Result<DeviceProof>> read_device_proof(S& stream) {
    return detail::read_decoded(stream, &decode_device_proof);
}
template <ReadStream S>
boost::asio::awaitable<Result<ErisimBelgesi>> read_erisim_belgesi(S& stream) {
    return detail::read_decoded(stream, &decode_erisim_belgesi);
}

struct VideoFrame {
    VideoHeader header;
    Bytes picture;  // one H.264 access unit, Annex B
};

template <WriteStream S>
boost::asio::awaitable<Result<void>> write_video_frame(S& stream, const VideoHeader& header,
                                                       std::span<const std::uint8_t> picture) {
    return write_frame(stream, encode_video_frame(header, picture));
}

// Reads one video frame: a header length above 4096 fails with "geçersiz
// video başlığı", a picture length above 64 MiB with "video karesi çok
// büyük"; bytes after the header within its length are ignored.
template <ReadStream S>
boost::asio::awaitable<Result<VideoFrame>> read_video_frame(S& stream) {
    const auto header_length = co_await detail::read_be32(stream);
    if (!header_length) co_return std::unexpected(header_length.error());
    if (*header_length > max_video_header_length) co_return fail("geçersiz video başlığı");
    const auto header_bytes = co_await detail::read_exactly(stream, *header_length);
    if (!header_bytes) co_return std::unexpected(header_bytes.error());
    auto header = decode_video_header(*header_bytes);
    if (!header) co_return std::unexpected(header.error());

    const auto picture_length = co_await detail::read_be32(stream);
    if (!picture_length) co_return std::unexpected(picture_length.error());
    if (*picture_length > max_video_picture_length) co_return fail("video karesi çok büyük");
    auto picture = co_await detail::read_exactly(stream, *picture_length);
    if (!picture) co_return std::unexpected(picture.error());
    co_return VideoFrame{*header, std::move(*picture)};
}

}  // namespace norvale::proto
