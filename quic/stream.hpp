// The two directions of a QUIC stream: SendStream writes with back-pressure
// from flow control, RecvStream reads what arrived. Both are move-only; each
// direction has one user at a time, on any thread of the runtime.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "base/error.hpp"

namespace norvale::quic {

namespace detail {
struct SendHandle;
struct RecvHandle;
}  // namespace detail

template <class T>
using Task = boost::asio::awaitable<T>;

// The failure of a `write_all`, usable wherever an Error is: the error, and
// how many leading bytes of the data the transport had taken before it.
// Those bytes are sent like any others unless the stream is reset, so a
// writer of whole messages resets the stream when `taken` is not 0.
struct WriteError : Error {
    WriteError(Error error, std::size_t taken_bytes) : Error(std::move(error)), taken(taken_bytes) {}
    std::size_t taken;
};
using WriteResult = std::expected<void, WriteError>;

// A default-made or moved-from stream is empty: it may only be assigned to
// or destroyed.
class SendStream {
public:
    SendStream() = default;
    explicit SendStream(std::shared_ptr<detail::SendHandle> handle);
    SendStream(SendStream&&) noexcept;
    SendStream& operator=(SendStream&&) noexcept;
    // A stream dropped without finish or reset is finished.
    ~SendStream();

    std::int64_t id() const noexcept;

    // Takes as many bytes as fit (at least one), waiting while the send
    // window is full. A cancelled wait has taken nothing.
    Task<Result<std::size_t>> write(std::span<const std::uint8_t> data);
    // Returns once every byte has been handed to the transport, waiting while
    // the send window is full. Cancellation ends it at once: before it took a
    // byte, with operation_aborted and nothing taken, as every wait; after,
    // with the WriteError "iptal edildi" and the count taken. A stream failure
    // also returns the count taken.
    Task<WriteResult> write_all(std::span<const std::uint8_t> data);
    // No more data follows; what was written is still delivered.
    Task<Result<void>> finish();
    // Abandons the unsent and unacknowledged data and tells the peer `code`.
    Task<Result<void>> reset(std::uint64_t code);
    // Streams of higher priority get the path first; equal ones take turns.
    // Fails on a stream that is already closed.
    Task<Result<void>> set_priority(int priority);
    // After finish: returns when the peer has received everything, or fails
    // when it stopped the stream or the connection ended.
    Task<Result<void>> wait_received();

private:
    std::shared_ptr<detail::SendHandle> handle_;
};

class RecvStream {
public:
    RecvStream() = default;
    explicit RecvStream(std::shared_ptr<detail::RecvHandle> handle);
    RecvStream(RecvStream&&) noexcept;
    RecvStream& operator=(RecvStream&&) noexcept;
    // A stream dropped before its end is stopped with code 0.
    ~RecvStream();

    std::int64_t id() const noexcept;

    // Some bytes (at least one), or 0 at the end of the stream.
    Task<Result<std::size_t>> read(std::span<std::uint8_t> out);
    // Exactly out.size() bytes, taken all at once; fails with "akış erken
    // bitti" when the stream ends first. A cancelled wait has taken nothing.
    Task<Result<void>> read_exact(std::span<std::uint8_t> out);
    // Everything up to the end of the stream; fails beyond `limit` bytes.
    Task<Result<std::vector<std::uint8_t>>> read_to_end(std::size_t limit);
    // Tells the peer to stop sending, with `code`; unread data is dropped.
    Task<Result<void>> stop(std::uint64_t code);

private:
    std::shared_ptr<detail::RecvHandle> handle_;
};

struct BiStream {
    SendStream send;
    RecvStream recv;
};

}  // namespace norvale::quic
