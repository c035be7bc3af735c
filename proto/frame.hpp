// Reading and writing frames and video frames on one direction of a stream.
// A stream is anything with the member coroutines `read_exact`, or
// `write_all` and `reset` (the QUIC streams, or an in-memory stream in tests).
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <utility>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>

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

namespace detail {
template <class A>
struct Awaited {};
template <class T>
struct Awaited<boost::asio::awaitable<T>> {
    using type = T;
};

// An expected with no value whose error is an Error that also counts, in
// `taken`, the leading bytes the stream took before it failed.
template <class R>
concept WriteOutcome = std::same_as<typename R::value_type, void> && std::derived_from<typename R::error_type, Error> &&
                       requires(const R& written) {
                           { written.error().taken } -> std::convertible_to<std::size_t>;
                       };
}  // namespace detail

// `write_all` returns once every byte is handed to the stream, or fails and
// says how many it took; `reset(code)` abandons the stream, so that what it
// took is not read as the start of what follows.
template <class S>
concept WriteStream = requires(S& stream, std::span<const std::uint8_t> data, std::uint64_t code) {
    requires detail::WriteOutcome<typename detail::Awaited<decltype(stream.write_all(data))>::type>;
    { stream.reset(code) } -> std::same_as<boost::asio::awaitable<Result<void>>>;
};

// The reset code of a stream that a frame writer left with part of a frame.
inline constexpr std::uint64_t torn_frame_code = 0;

// The most bytes a frame reader takes from the stream at a time.
inline constexpr std::size_t frame_read_chunk = 64 * 1024;

namespace detail {
template <ReadStream S>
boost::asio::awaitable<Result<std::uint32_t>> read_be32(S& stream) {
    std::array<std::uint8_t, 4> bytes{};
    if (auto read = co_await stream.read_exact(bytes); !read) co_return std::unexpected(read.error());
    co_return big_endian::load32(bytes);
}

// Exactly `length` bytes, taken `frame_read_chunk` at a time into a buffer
// that grows with them.
template <ReadStream S>
boost::asio::awaitable<Result<Bytes>> read_exactly(S& stream, std::uint32_t length) {
    Bytes bytes;
    while (bytes.size() < length) {
        const std::size_t have = bytes.size();
        bytes.resize(have + std::min<std::size_t>(frame_read_chunk, length - have));
        if (auto read = co_await stream.read_exact(std::span(bytes).subspan(have)); !read) {
            co_return std::unexpected(read.error());
        }
    }
    co_return bytes;
}

template <class T, ReadStream S>
boost::asio::awaitable<Result<T>> read_decoded(S& stream, Result<T> (*decode)(std::span<const std::uint8_t>),
                                               std::uint32_t max_length = max_frame_length);
}  // namespace detail

// Writes a prepared frame (see `frame_message`) in one piece; a frame that
// could not be built is returned as the error and nothing is written. When the
// write fails or is cancelled after the stream took part of the frame, the
// stream is reset with `torn_frame_code` before this returns, so the peer
// never reads a torn frame: it sees the reset instead. Cancelled before the
// first byte was taken, it ends with operation_aborted and the stream is as
// it was. Every writer below writes through this one.
template <WriteStream S>
boost::asio::awaitable<Result<void>> write_frame(S& stream, Result<Bytes> frame) {
    if (!frame) co_return std::unexpected(frame.error());
    auto written = co_await stream.write_all(*frame);
    if (written) co_return Result<void>{};
    if (written.error().taken > 0) {
        // A cancelled coroutine stays cancelled and would refuse the reset's
        // wait, so that one wait is let through; the cancellation itself
        // stands and stops the caller's next wait. A reset that fails changes
        // nothing: the stream has failed already.
        const bool refuses_waits = co_await boost::asio::this_coro::throw_if_cancelled();
        co_await boost::asio::this_coro::throw_if_cancelled(false);
        std::exception_ptr interrupted;
        try {
            (void)co_await stream.reset(torn_frame_code);
        } catch (...) {
            interrupted = std::current_exception();
        }
        co_await boost::asio::this_coro::throw_if_cancelled(refuses_waits);
        if (interrupted) std::rethrow_exception(interrupted);
    }
    co_return std::unexpected(Error(written.error()));
}

// Reads one frame and returns its payload. A length above `max_length` (at
// most `max_frame_length`) fails with "çerçeve çok büyük: {}" before anything
// else is read; the stream is then out of step and must be abandoned. The
// payload's buffer grows with the bytes that arrive, so a peer that announces
// a long frame and sends little of it costs little. Every reader of frames
// and video frames below reads this way.
template <ReadStream S>
boost::asio::awaitable<Result<Bytes>> read_frame(S& stream, std::uint32_t max_length = max_frame_length) {
    const auto length = co_await detail::read_be32(stream);
    if (!length) co_return std::unexpected(length.error());
    if (*length > std::min(max_length, max_frame_length)) co_return std::unexpected(frame_too_large(*length));
    co_return co_await detail::read_exactly(stream, *length);
}

template <class T, ReadStream S>
boost::asio::awaitable<Result<T>> detail::read_decoded(S& stream, Result<T> (*decode)(std::span<const std::uint8_t>),
                                                       std::uint32_t max_length) {
    const auto payload = co_await read_frame(stream, max_length);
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

// A host reads what a viewer sends before it has proved anything, and a
// server what its clients send, under `max_length`: a bound that fits the
// message expected with room, far below the frame limit.
template <ReadStream S>
boost::asio::awaitable<Result<ViewerMsg>> read_viewer_msg(S& stream, std::uint32_t max_length = max_frame_length) {
    return detail::read_decoded(stream, &decode_viewer_msg, max_length);
}
template <ReadStream S>
boost::asio::awaitable<Result<HostMsg>> read_host_msg(S& stream) {
    return detail::read_decoded(stream, &decode_host_msg);
}
template <ReadStream S>
boost::asio::awaitable<Result<ClientMsg>> read_client_msg(S& stream, std::uint32_t max_length = max_frame_length) {
    return detail::read_decoded(stream, &decode_client_msg, max_length);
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
boost::asio::awaitable<Result<DeviceProof>> read_device_proof(S& stream, std::uint32_t max_length = max_frame_length) {
    return detail::read_decoded(stream, &decode_device_proof, max_length);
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
