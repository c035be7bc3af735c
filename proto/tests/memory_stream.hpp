// An in-memory stream with the member coroutines that the frame functions
// need, keeping the QUIC stream's contract for writes: a failed or cancelled
// write says how many bytes it took.
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "base/error.hpp"
#include "proto/wire.hpp"
#include "quic/stream.hpp"

namespace norvale::proto::testing {

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(Bytes data) : data_(std::move(data)) {}

    // Fails like a stream whose peer finished early when too few bytes remain.
    boost::asio::awaitable<Result<void>> read_exact(std::span<std::uint8_t> out) {
        largest_read_ = std::max(largest_read_, out.size());
        if (data_.size() - read_pos_ < out.size()) {
            read_pos_ = data_.size();
            co_return fail("akış beklenenden önce bitti");
        }
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(read_pos_), out.size(), out.begin());
        read_pos_ += out.size();
        co_return Result<void>{};
    }

    // Takes what the room set by `fail_writes` or `stall_writes` allows (all
    // by default); then fails, or waits until cancelled as a stream whose
    // window never opens.
    boost::asio::awaitable<quic::WriteResult> write_all(std::span<const std::uint8_t> in) {
        if (reset_code_) co_return std::unexpected(quic::WriteError(Error("akış sıfırlandı"), 0));
        const std::size_t taken = std::min(in.size(), room_.value_or(in.size()));
        data_.insert(data_.end(), in.begin(), in.begin() + static_cast<std::ptrdiff_t>(taken));
        if (room_) *room_ -= taken;
        if (taken == in.size()) co_return quic::WriteResult{};
        if (write_error_) co_return std::unexpected(quic::WriteError(Error(*write_error_), taken));
        const auto executor = co_await boost::asio::this_coro::executor;
        boost::asio::steady_timer never(executor, boost::asio::steady_timer::time_point::max());
        try {
            co_await never.async_wait(boost::asio::use_awaitable);
        } catch (const boost::system::system_error&) {
            if (taken == 0) throw;
        }
        co_return std::unexpected(quic::WriteError(Error("iptal edildi"), taken));
    }

    boost::asio::awaitable<Result<void>> reset(std::uint64_t code) {
        reset_code_ = code;
        co_return Result<void>{};
    }

    // Writes take `room` more bytes, then fail with `text`.
    void fail_writes(std::string text, std::size_t room = 0) {
        write_error_ = std::move(text);
        room_ = room;
    }
    // Writes take `room` more bytes, then wait until cancelled.
    void stall_writes(std::size_t room) {
        write_error_.reset();
        room_ = room;
    }

    const Bytes& data() const { return data_; }
    std::size_t read_position() const { return read_pos_; }
    // The longest buffer a reader asked to have filled at once.
    std::size_t largest_read() const { return largest_read_; }
    std::optional<std::uint64_t> reset_code() const { return reset_code_; }

private:
    Bytes data_;
    std::size_t read_pos_ = 0;
    std::size_t largest_read_ = 0;
    std::optional<std::size_t> room_;
    std::optional<std::string> write_error_;
    std::optional<std::uint64_t> reset_code_;
};

}  // namespace norvale::proto::testing
