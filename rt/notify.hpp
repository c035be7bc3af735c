// Notify: wakes one waiting coroutine, or keeps one permit for the next
// waiter when nobody waits (several notifications without a waiter still
// leave a single permit).
#pragma once

#include <mutex>

#include "rt/asio.hpp"
#include "rt/detail/wait_list.hpp"

namespace norvale::rt {

// Must outlive the coroutines waiting on it.
class Notify {
public:
    void notify_one();

    // Completes on a notification or by taking the stored permit. A
    // cancelled wait takes nothing: a notification it was already given
    // passes to the next waiter, or back into the permit.
    awaitable<void> notified();

private:
    void hand_on_locked();

    std::mutex mutex_;
    bool permit_ = false;
    detail::WaitList waiters_;
};

}  // namespace norvale::rt
