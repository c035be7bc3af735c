// Multi-producer, single-consumer channels, unbounded and bounded. Senders
// are copied freely (they are counted); the one Receiver sees the channel
// closed once every sender is gone and the buffered items are drained. A send
// to a gone receiver drops the item and returns false.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <expected>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "rt/asio.hpp"
#include "rt/detail/receive.hpp"
#include "rt/detail/wait_list.hpp"
#include "rt/recv_error.hpp"

namespace norvale::rt::mpsc {

namespace detail {
template <class T>
struct Core {
    using value_type = T;

    explicit Core(std::size_t bound) : capacity(bound) {}

    std::size_t queued_locked() const { return items ? items->size() : 0; }
    bool readable_locked() const { return queued_locked() > 0 || senders == 0; }
    std::expected<T, RecvError> take_locked() {
        if (queued_locked() == 0) return std::unexpected(senders == 0 ? RecvError::closed : RecvError::empty);
        T item = std::move(items->front());
        items->pop_front();
        writers.wake_one();
        return item;
    }
    bool writable_locked() const { return queued_locked() < capacity || !receiver_alive; }
    // Nothing when full; else whether the item went in.
    std::optional<bool> try_push_locked(T& item) {
        if (!receiver_alive) return false;
        if (queued_locked() >= capacity) return std::nullopt;
        if (!items) items.emplace();
        items->push_back(std::move(item));
        readers.wake_one();
        return true;
    }

    std::mutex mutex;
    // Made with the first item: a deque holds a block from its start on, and
    // a server holds a channel for each of thousands of idle clients.
    std::optional<std::deque<T>> items;
    const std::size_t capacity;
    std::size_t senders = 1;
    bool receiver_alive = true;
    rt::detail::WaitList readers;  // the receiver
    rt::detail::WaitList writers;  // senders waiting for room
};

// The counted reference every sender holds.
template <class T>
class SenderRef {
public:
    explicit SenderRef(std::shared_ptr<Core<T>> core) : core_(std::move(core)) {}
    SenderRef(const SenderRef& other) : core_(other.core_) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    SenderRef(SenderRef&&) noexcept = default;
    SenderRef& operator=(SenderRef other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~SenderRef() {
        if (!core_) return;
        std::lock_guard lock(core_->mutex);
        if (--core_->senders == 0) core_->readers.wake_all();
    }

    Core<T>& core() const { return *core_; }
    const std::shared_ptr<Core<T>>& shared() const { return core_; }

private:
    std::shared_ptr<Core<T>> core_;
};
}  // namespace detail

template <class T>
class UnboundedSender;
template <class T>
class Sender;

// How a send that never waits ended.
enum class TrySend { sent, full, receiver_gone };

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

    // The next item, or nothing once every sender is gone and the buffer is
    // drained. Cancelling the wait takes no item.
    awaitable<std::optional<T>> recv() { return rt::detail::receive(core_); }

    // For OS threads: the next item, or RecvError::empty / closed, at once.
    std::expected<T, RecvError> try_recv() { return rt::detail::try_receive(*core_); }
    // For OS threads: waits at most `timeout` for the next item.
    std::expected<T, RecvError> recv_for(std::chrono::steady_clock::duration timeout) {
        return rt::detail::receive_until(*core_, rt::detail::deadline_after(timeout));
    }
    // For OS threads: waits without a limit; nothing once every sender is
    // gone and the buffer is drained.
    std::optional<T> blocking_recv() {
        auto taken = rt::detail::receive_until(*core_, std::nullopt);
        if (!taken) return std::nullopt;
        return std::move(*taken);
    }

private:
    template <class U>
    friend std::pair<UnboundedSender<U>, Receiver<U>> unbounded();
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
    explicit Receiver(std::shared_ptr<detail::Core<T>> core) : core_(std::move(core)) {}

    // Senders see the receiver gone; buffered items are dropped.
    void close() {
        if (!core_) return;
        std::optional<std::deque<T>> dropped;  // destroyed after the lock is released
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            dropped.swap(core_->items);
            core_->writers.wake_all();
        }
        core_.reset();
    }

    std::shared_ptr<detail::Core<T>> core_;
};

// Sender of an unbounded channel: send never blocks, so it is safe from
// coroutines and OS threads alike.
template <class T>
class UnboundedSender {
public:
    // False, dropping the item, when the receiver is gone.
    bool send(T item) const {
        auto& core = ref_.core();
        std::lock_guard lock(core.mutex);
        return *core.try_push_locked(item);
    }

    // Whether the receiver is gone, so that every send would be dropped.
    bool receiver_gone() const {
        auto& core = ref_.core();
        std::lock_guard lock(core.mutex);
        return !core.receiver_alive;
    }

private:
    template <class U>
    friend std::pair<UnboundedSender<U>, Receiver<U>> unbounded();
    explicit UnboundedSender(std::shared_ptr<detail::Core<T>> core) : ref_(std::move(core)) {}

    detail::SenderRef<T> ref_;
};

// Sender of a bounded channel: a full channel holds senders back, an OS
// thread in `send`, a coroutine in `async_send`.
template <class T>
class Sender {
public:
    // For OS threads (never from a coroutine): blocks while the channel is
    // full. False, dropping the item, when the receiver is gone.
    bool send(T item) const {
        auto& core = ref_.core();
        std::unique_lock lock(core.mutex);
        core.writers.wait_blocking(
            lock, [&] { return core.writable_locked(); }, std::nullopt);
        return *core.try_push_locked(item);
    }

    // Never waits, from coroutines and OS threads alike: a full channel, or a
    // gone receiver, drops the item.
    TrySend try_send(T item) const {
        auto& core = ref_.core();
        std::lock_guard lock(core.mutex);
        const auto pushed = core.try_push_locked(item);
        if (!pushed) return TrySend::full;
        return *pushed ? TrySend::sent : TrySend::receiver_gone;
    }

    // For coroutines: waits while the channel is full. False, dropping the
    // item, when the receiver is gone. A cancelled send sends nothing (the
    // item goes with the cancelled coroutine) and takes no room.
    awaitable<bool> async_send(T item) const {
        const auto core = ref_.shared();
        for (;;) {
            std::optional<bool> sent;
            {
                std::lock_guard lock(core->mutex);
                sent = core->try_push_locked(item);
            }
            if (sent) co_return *sent;
            co_await core->writers.wait(
                core->mutex, [&] { return core->writable_locked(); }, [&] { core->writers.wake_one(); });
        }
    }

private:
    template <class U>
    friend std::pair<Sender<U>, Receiver<U>> bounded(std::size_t capacity);
    explicit Sender(std::shared_ptr<detail::Core<T>> core) : ref_(std::move(core)) {}

    detail::SenderRef<T> ref_;
};

template <class T>
std::pair<UnboundedSender<T>, Receiver<T>> unbounded() {
    auto core = std::make_shared<detail::Core<T>>(std::numeric_limits<std::size_t>::max());
    return {UnboundedSender<T>(core), Receiver<T>(core)};
}

// `capacity` items fit before senders wait; at least one.
template <class T>
std::pair<Sender<T>, Receiver<T>> bounded(std::size_t capacity) {
    auto core = std::make_shared<detail::Core<T>>(capacity == 0 ? 1 : capacity);
    return {Sender<T>(core), Receiver<T>(core)};
}

}  // namespace norvale::rt::mpsc
