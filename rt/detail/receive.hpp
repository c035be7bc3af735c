// The three ways to receive (coroutine, OS thread with a deadline, no wait),
// shared by the channels. A channel core offers `mutex`, `readers` (a
// WaitList), `readable_locked()` (an item or the end is there) and
// `take_locked()` (the item, RecvError::empty or RecvError::closed).
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>

#include "rt/asio.hpp"
#include "rt/detail/wait_list.hpp"
#include "rt/recv_error.hpp"

namespace norvale::rt::detail {

template <class Core>
using Item = typename Core::value_type;

template <class Core>
std::expected<Item<Core>, RecvError> try_receive(Core& core) {
    std::lock_guard lock(core.mutex);
    return core.take_locked();
}

// Blocks until an item, the end or the deadline (none: no limit).
template <class Core>
std::expected<Item<Core>, RecvError> receive_until(Core& core,
                                                   std::optional<std::chrono::steady_clock::time_point> deadline) {
    std::unique_lock lock(core.mutex);
    if (!core.readers.wait_blocking(
            lock, [&] { return core.readable_locked(); }, deadline)) {
        return std::unexpected(RecvError::timed_out);
    }
    return core.take_locked();
}

// An item, or nothing once the channel is closed and drained. A cancelled
// receive takes nothing: the item stays for the next receive.
template <class Core>
awaitable<std::optional<Item<Core>>> receive(std::shared_ptr<Core> core) {
    for (;;) {
        auto taken = try_receive(*core);
        if (taken) co_return std::move(*taken);
        if (taken.error() == RecvError::closed) co_return std::nullopt;
        co_await core->readers.wait(
            core->mutex, [&] { return core->readable_locked(); }, [&] { core->readers.wake_one(); });
    }
}

// A deadline `timeout` from now that cannot overflow.
inline std::chrono::steady_clock::time_point deadline_after(std::chrono::steady_clock::duration timeout) {
    const auto now = std::chrono::steady_clock::now();
    if (timeout > std::chrono::steady_clock::time_point::max() - now) {
        return std::chrono::steady_clock::time_point::max();
    }
    return now + timeout;
}

}  // namespace norvale::rt::detail
