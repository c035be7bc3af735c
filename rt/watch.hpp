// Watch channel: one sender publishes a value with a version counter; any
// number of receivers read the latest value and wait for the next change.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "rt/asio.hpp"
#include "rt/detail/wait_list.hpp"

namespace norvale::rt::watch {

namespace detail {
template <class T>
struct Core {
    explicit Core(T initial) : value(std::move(initial)) {}

    std::mutex mutex;
    T value;
    std::uint64_t version = 0;
    bool sender_alive = true;
    rt::detail::WaitList waiters;
};
}  // namespace detail

// Each copy keeps its own "last seen" version. Values are handed out as
// copies, so no lock is ever held by the caller; share large values as
// std::shared_ptr<const T>.
template <class T>
class Receiver {
public:
    // A copy of the current value; does not mark it seen.
    T borrow() const {
        std::lock_guard lock(core_->mutex);
        return core_->value;
    }

    // Waits until the version differs from the last one seen and marks it
    // seen: true. False when the sender is gone and nothing new is left.
    // Every waiting receiver wakes on a change; a cancelled wait marks
    // nothing seen.
    awaitable<bool> changed() {
        const auto core = core_;
        for (;;) {
            {
                std::lock_guard lock(core->mutex);
                if (core->version != seen_) {
                    seen_ = core->version;
                    co_return true;
                }
                if (!core->sender_alive) co_return false;
            }
            co_await core->waiters.wait(
                core->mutex, [&] { return core->version != seen_ || !core->sender_alive; }, [] {});
        }
    }

private:
    template <class U>
    friend class Sender;
    explicit Receiver(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)), seen_(core_->version) {}

    std::shared_ptr<detail::Core<T>> core_;
    std::uint64_t seen_;
};

template <class T>
class Sender {
public:
    explicit Sender(T initial) : core_(std::make_shared<detail::Core<T>>(std::move(initial))) {}
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Sender() { close(); }

    // Replaces the value, bumps the version and wakes every waiter.
    void send(T value) {
        {
            std::lock_guard lock(core_->mutex);
            using std::swap;
            swap(core_->value, value);
            ++core_->version;
            core_->waiters.wake_all();
        }
        // `value` now holds the old value, destroyed outside the lock.
    }

    // Replaces the value without a new version: receivers that borrow get
    // it, none wakes for it.
    void replace(T value) {
        {
            std::lock_guard lock(core_->mutex);
            using std::swap;
            swap(core_->value, value);
        }
    }

    T borrow() const {
        std::lock_guard lock(core_->mutex);
        return core_->value;
    }

    // A new receiver that has seen the current value.
    Receiver<T> subscribe() const {
        std::lock_guard lock(core_->mutex);
        return Receiver<T>(core_);
    }

private:
    void close() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        core_->sender_alive = false;
        core_->waiters.wake_all();
    }

    std::shared_ptr<detail::Core<T>> core_;
};

// A sender holding `initial` and a receiver that has seen it.
template <class T>
std::pair<Sender<T>, Receiver<T>> channel(T initial) {
    Sender<T> sender(std::move(initial));
    auto receiver = sender.subscribe();
    return {std::move(sender), std::move(receiver)};
}

}  // namespace norvale::rt::watch
