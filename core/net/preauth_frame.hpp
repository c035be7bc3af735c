// Reading a frame from a peer that has not proved anything yet: each read
// has a limit that fits its message with room, far below the general frame
// limit, and the buffer grows with the bytes that actually arrive, so an
// announced length alone cannot make this side reserve even that much.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include <boost/asio/awaitable.hpp>

#include "base/big_endian.hpp"
#include "base/error.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "proto/frame_limit.hpp"

namespace norvale::net {

// Bytes taken from the stream at a time.
inline constexpr std::size_t preauth_read_chunk = 4 * 1024;

// The one free text a viewer sends before it has proved anything is its
// display name, in `Hello` and in its DeviceProof; this much of it is read.
inline constexpr std::uint32_t preauth_name_room = 16 * 1024;
// The longest payloads read before the viewer has proved anything: the name
// above and the fixed fields (a SPAKE2 message; a 32-byte key, a 64-byte
// signature and 8 permission bytes), with room for their length prefixes.
inline constexpr std::uint32_t max_hello_payload = preauth_name_room + 256;
inline constexpr std::uint32_t max_device_proof_payload = preauth_name_room + 256;
// A 32-byte key-confirmation tag.
inline constexpr std::uint32_t max_auth_confirm_payload = 256;

// One frame's payload of at most `limit` bytes; a longer one fails with
// "çerçeve çok büyük: {}" before any of the payload is read.
template <proto::ReadStream S>
boost::asio::awaitable<Result<proto::Bytes>> read_preauth_frame(S& stream, std::uint32_t limit) {
    std::array<std::uint8_t, 4> prefix{};
    if (auto read = co_await stream.read_exact(prefix); !read) co_return std::unexpected(read.error());
    const std::uint32_t length = big_endian::load32(prefix);
    if (length > limit) co_return std::unexpected(proto::frame_too_large(length));

    proto::Bytes payload;
    while (payload.size() < length) {
        const std::size_t have = payload.size();
        payload.resize(have + std::min<std::size_t>(preauth_read_chunk, length - have));
        if (auto read = co_await stream.read_exact(std::span(payload).subspan(have)); !read) {
            co_return std::unexpected(read.error());
        }
    }
    co_return payload;
}

// One `ViewerMsg` of a viewer that has not proved anything yet, read as above.
template <proto::ReadStream S>
boost::asio::awaitable<Result<proto::ViewerMsg>> read_preauth_viewer_msg(S& stream, std::uint32_t limit) {
    auto payload = co_await read_preauth_frame(stream, limit);
    if (!payload) co_return std::unexpected(payload.error());
    co_return proto::decode_viewer_msg(*payload);
}

}  // namespace norvale::net
