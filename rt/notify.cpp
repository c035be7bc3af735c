#include "rt/notify.hpp"

#include <utility>

namespace norvale::rt {

void Notify::hand_on_locked() {
    if (!waiters_.wake_one()) permit_ = true;
}

void Notify::notify_one() {
    std::lock_guard lock(mutex_);
    hand_on_locked();
}

awaitable<void> Notify::notified() {
    {
        std::lock_guard lock(mutex_);
        if (std::exchange(permit_, false)) co_return;
    }
    co_await waiters_.wait(
        mutex_, [this] { return std::exchange(permit_, false); }, [this] { hand_on_locked(); });
}

}  // namespace norvale::rt
