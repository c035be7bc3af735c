#include "core/platform/keep_awake.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace norvale::platform {

struct KeepAwake::Count {
    explicit Count(std::unique_ptr<AwakeBackend> b) : backend(std::move(b)) {}

    // Brings the backend in line with the count, unless another thread
    // already does: that one looks at the count again after each answer, so
    // a change made while it waits is never lost, and a backend that never
    // answers holds up one thread rather than every session after it.
    void settle(std::unique_lock<std::mutex> guard) {
        if (settling) return;
        settling = true;
        while (requested != (holds > 0)) {
            const bool wanted = holds > 0;
            guard.unlock();
            if (wanted) {
                backend->request();
            } else {
                backend->release();
            }
            guard.lock();
            requested = wanted;
        }
        settling = false;
    }

    std::mutex lock;
    std::uint64_t holds = 0;                // guarded by `lock`, as are the two below
    bool requested = false;                 // what the backend was last told
    bool settling = false;                  // a thread is talking to the backend
    std::unique_ptr<AwakeBackend> backend;  // called only by the settling thread
};

KeepAwake& KeepAwake::operator=(KeepAwake&& other) noexcept {
    if (this != &other) {
        give_back();
        count_ = std::move(other.count_);
    }
    return *this;
}

KeepAwake::~KeepAwake() { give_back(); }

void KeepAwake::give_back() noexcept {
    if (!count_) return;
    std::unique_lock guard(count_->lock);
    --count_->holds;
    count_->settle(std::move(guard));
    count_.reset();
}

KeepAwakeOwner::KeepAwakeOwner(std::unique_ptr<AwakeBackend> backend)
    : count_(std::make_shared<KeepAwake::Count>(std::move(backend))) {}

KeepAwake KeepAwakeOwner::hold() {
    std::unique_lock guard(count_->lock);
    ++count_->holds;
    count_->settle(std::move(guard));
    return KeepAwake(count_);
}

KeepAwakeOwner& process_keep_awake() {
    static KeepAwakeOwner owner(system_awake_backend());
    return owner;
}

}  // namespace norvale::platform
