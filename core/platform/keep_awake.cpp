#include "core/platform/keep_awake.hpp"

#include <cstdint>
#include <mutex>
#include <utility>

namespace norvale::platform {

struct KeepAwake::Count {
    explicit Count(std::unique_ptr<AwakeBackend> b) : backend(std::move(b)) {}

    std::mutex lock;
    std::uint64_t holds = 0;  // guarded by `lock`, as is every call of `backend`
    std::unique_ptr<AwakeBackend> backend;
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
    {
        const std::lock_guard guard(count_->lock);
        if (--count_->holds == 0) count_->backend->release();
    }
    count_.reset();
}

KeepAwakeOwner::KeepAwakeOwner(std::unique_ptr<AwakeBackend> backend)
    : count_(std::make_shared<KeepAwake::Count>(std::move(backend))) {}

KeepAwake KeepAwakeOwner::hold() {
    const std::lock_guard guard(count_->lock);
    if (count_->holds++ == 0) count_->backend->request();
    return KeepAwake(count_);
}

KeepAwakeOwner& process_keep_awake() {
    static KeepAwakeOwner owner(system_awake_backend());
    return owner;
}

}  // namespace norvale::platform
