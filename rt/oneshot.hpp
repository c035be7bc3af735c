// One-shot channel: one value from one sender to one receiver, or "closed"
// when the sender is dropped without sending.
#pragma once

#include <chrono>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "rt/asio.hpp"
#include "rt/detail/receive.hpp"
#include "rt/detail/wait_list.hpp"
#include "rt/recv_error.hpp"

namespace norvale::rt::oneshot {

namespace detail {
template <class T>
struct Core {
    using value_type = T;

    bool readable_locked() const { return value.has_value() || !sender_alive; }
    std::expected<T, RecvError> take_locked() {
        if (value) return std::exchange(value, std::nullopt).value();
        return std::unexpected(sender_alive ? RecvError::empty : RecvError::closed);
    }
    void drop_sender() {
        std::lock_guard lock(mutex);
        sender_alive = false;
        readers.wake_all();
    }

    std::mutex mutex;
    std::optional<T> value;
    bool sender_alive = true;  // false once sent or dropped
    bool receiver_alive = true;
    rt::detail::WaitList readers;
};
}  // namespace detail

template <class T>
class Receiver;

template <class T>
class Sender {
public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Sender() { close(); }

    // Delivers the value and uses the sender up. Returns false, dropping the
    // value, when the receiver is gone or the sender was used already.
    bool send(T value) {
        if (!core_) return false;
        const auto core = std::exchange(core_, nullptr);
        std::lock_guard lock(core->mutex);
        core->sender_alive = false;
        if (core->receiver_alive) core->value.emplace(std::move(value));
        core->readers.wake_all();
        return core->receiver_alive;
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Sender(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

    void close() {
        if (core_) std::exchange(core_, nullptr)->drop_sender();
    }

    std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            close();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { close(); }

    // The value, or nothing when the sender was dropped without sending.
    // Cancelling the wait leaves the value for a later receive.
    awaitable<std::optional<T>> recv() { return rt::detail::receive(core_); }

    // For OS threads: the value, or RecvError::empty / closed, at once.
    std::expected<T, RecvError> try_recv() { return rt::detail::try_receive(*core_); }
    // For OS threads: waits at most `timeout`.
    std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
        return rt::detail::receive_until(*core_, rt::detail::deadline_after(timeout));
    }
    // For OS threads: waits without a limit; nothing when closed.
    std::optional<T> blocking_recv() {
        auto taken = rt::detail::receive_until(*core_, std::nullopt);
        if (!taken) return std::nullopt;
        return std::move(*taken);
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> channel();
    explicit Receiver(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

    void close() {
        if (!core_) return;
        std::optional<T> dropped;  // destroyed after the lock is released
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped = std::exchange(core_->value, std::nullopt);
        }
        core_.reset();
    }

    std::shared_ptr<detail::Core<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> channel() {
    auto core = std::make_shared<detail::Core<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace norvale::rt::oneshot
