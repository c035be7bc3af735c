// Reading a frame from a peer that has not proved anything yet: the buffer
// grows with the bytes that actually arrive, so an announced length alone
// cannot make this side reserve up to the frame limit.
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
inline constexpr std::size_t preauth_read_chunk = 64 * 1024;

// One frame's payload; a length above the frame limit fails with
// "çerçeve çok büyük: {}" before any of the payload is read.
template <proto::ReadStream S>
boost::asio::awaitable<Result<proto::Bytes>> read_preauth_frame(S& stream) {
    std::array<std::uint8_t, 4> prefix{};
    if (auto read = co_await stream.read_exact(prefix); !read) co_return std::unexpected(read.error());
    const std::uint32_t length = big_endian::load32(prefix);
    if (length > proto::max_frame_length) co_return std::unexpected(proto::frame_too_large(length));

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
boost::asio::awaitable<Result<proto::ViewerMsg>> read_preauth_viewer_msg(S& stream) {
    auto payload = co_await read_preauth_frame(stream);
    if (!payload) co_return std::unexpected(payload.error());
    co_return proto::decode_viewer_msg(*payload);
}

}  // namespace norvale::net
