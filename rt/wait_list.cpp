#include "rt/detail/wait_list.hpp"

#include <algorithm>

namespace norvale::rt::detail {

void WaitList::wake(Parked& parked) {
    parked.woken = true;
    parked.timer.cancel();
}

void WaitList::forget(const Parked& parked) {
    std::erase_if(parked_, [&](const std::weak_ptr<Parked>& entry) {
        const auto alive = entry.lock();
        return !alive || alive.get() == &parked;
    });
}

bool WaitList::wake_one() {
    blocked_.notify_one();
    while (!parked_.empty()) {
        const auto parked = parked_.front().lock();
        parked_.pop_front();
        if (parked) {
            wake(*parked);
            return true;
        }
    }
    return false;
}

void WaitList::wake_all() {
    blocked_.notify_all();
    for (const auto& entry : parked_) {
        if (const auto parked = entry.lock()) wake(*parked);
    }
    parked_.clear();
}

}  // namespace norvale::rt::detail
