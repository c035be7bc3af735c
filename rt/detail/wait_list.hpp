// Waiting on state that a mutex guards, from coroutines and from OS threads:
// the building block of every channel, Notify and the task group.
//
// A parked coroutine waits on a private steady_timer that never expires; a
// wake sets its `woken` flag under the owner's mutex and cancels the timer.
// The wait is therefore a real Asio operation: it sees the coroutine's
// cancellation slot, keeps the io_context busy, and is destroyed with the
// io_context if it never completes. The list holds weak references only, so a
// coroutine frame never ends up owned by the state it waits on.
#pragma once

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "rt/asio.hpp"

namespace norvale::rt::detail {

// Whether the owner's cancellation can interrupt a wait.
enum class Interruptible : bool { no, yes };

class WaitList {
public:
    // Parks the calling coroutine until a wake, unless `ready()` (run under
    // `mutex`) already holds. The caller re-checks its state afterwards.
    // A cancelled wait throws Asio's operation_aborted system_error. When a
    // wake reached the coroutine but its cancellation came before it resumed,
    // `pass_on()` runs under the mutex so the wake is not lost, and the wait
    // throws. With Interruptible::no, cancellation is left for the next wait.
    template <class Ready, class PassOn>
    awaitable<void> wait(std::mutex& mutex, Ready ready, PassOn pass_on,
                         Interruptible interruptible = Interruptible::yes);

    // Blocks the calling OS thread until `ready()` holds or the deadline
    // passes (none: no limit); returns `ready()`. `lock` holds the mutex.
    template <class Ready>
    bool wait_blocking(std::unique_lock<std::mutex>& lock, Ready ready,
                       std::optional<std::chrono::steady_clock::time_point> deadline);

    // Both need the owner's mutex held. wake_one wakes the oldest parked
    // coroutine and one blocked thread, and returns whether a coroutine was
    // woken; wake_all wakes everyone.
    bool wake_one();
    void wake_all();

private:
    struct Parked {
        explicit Parked(const Executor& executor) : timer(executor, asio::steady_timer::time_point::max()) {}
        asio::steady_timer timer;
        bool woken = false;  // guarded by the owner's mutex
    };

    static void wake(Parked& parked);
    void forget(const Parked& parked);

    // A list, not a deque: a deque holds a block of 512 bytes from its start
    // on, and what waits here is idle most of its life (a mailbox, a
    // channel's writers), as each of many thousands of held connections is.
    std::list<std::weak_ptr<Parked>> parked_;
    std::condition_variable blocked_;
};

template <class Ready, class PassOn>
awaitable<void> WaitList::wait(std::mutex& mutex, Ready ready, PassOn pass_on, Interruptible interruptible) {
    const auto executor = co_await asio::this_coro::executor;
    auto parked = std::make_shared<Parked>(executor);
    auto park = [&](auto handler) {
        std::lock_guard lock(mutex);
        if (interruptible == Interruptible::yes) {
            parked->timer.async_wait(std::move(handler));
        } else {
            parked->timer.async_wait(asio::bind_cancellation_slot(asio::cancellation_slot(), std::move(handler)));
        }
        if (ready()) {
            wake(*parked);
        } else {
            parked_.push_back(parked);
        }
    };
    // The timer only ends by a wake or a cancellation, both operation_aborted;
    // `woken` tells them apart.
    auto token = asio::as_tuple(asio::use_awaitable);
    co_await asio::async_initiate<decltype(token), void(boost::system::error_code)>(park, token);

    bool cancelled = false;
    if (interruptible == Interruptible::yes) {
        const auto state = co_await asio::this_coro::cancellation_state;
        cancelled = state.cancelled() != asio::cancellation_type::none;
    }
    {
        std::lock_guard lock(mutex);
        if (!parked->woken) {
            forget(*parked);
            cancelled = true;
        } else if (cancelled) {
            pass_on();
        }
    }
    if (cancelled) throw boost::system::system_error(asio::error::operation_aborted);
}

template <class Ready>
bool WaitList::wait_blocking(std::unique_lock<std::mutex>& lock, Ready ready,
                             std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (!deadline) {
        blocked_.wait(lock, ready);
        return true;
    }
    return blocked_.wait_until(lock, *deadline, ready);
}

}  // namespace norvale::rt::detail
