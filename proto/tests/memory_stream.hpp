// An in-memory stream with the member coroutines that the frame functions
// need.
#pragma once

#include <algorithm>
#include <optional>
#include <span>

#include <boost/asio/awaitable.hpp>

#include "base/error.hpp"
#include "proto/wire.hpp"

namespace norvale::proto::testing {

class MemoryStream {
public:
    MemoryStream() = default;
    explicit MemoryStream(Bytes data) : data_(std::move(data)) {}

    // Fails like a stream whose peer finished early when too few bytes remain.
    boost::asio::awaitable<Result<void>> read_exact(std::span<std::uint8_t> out) {
        if (data_.size() - read_pos_ < out.size()) {
            read_pos_ = data_.size();
            co_return fail("akış beklenenden önce bitti");
        }
        std::copy_n(data_.begin() + static_cast<std::ptrdiff_t>(read_pos_), out.size(), out.begin());
        read_pos_ += out.size();
        co_return Result<void>{};
    }

    boost::asio::awaitable<Result<void>> write_all(std::span<const std::uint8_t> in) {
        if (write_error_) co_return fail(*write_error_);
        data_.insert(data_.end(), in.begin(), in.end());
        co_return Result<void>{};
    }

    void fail_writes(std::string text) { write_error_ = std::move(text); }
    const Bytes& data() const { return data_; }
    std::size_t read_position() const { return read_pos_; }

private:
    Bytes data_;
    std::size_t read_pos_ = 0;
    std::optional<std::string> write_error_;
};

}  // namespace norvale::proto::testing
