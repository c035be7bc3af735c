#include "rt/task_group.hpp"

#include <vector>

namespace norvale::rt {
namespace detail {

std::optional<std::uint64_t> GroupCore::add(std::shared_ptr<TaskControl> child) {
    std::lock_guard lock(mutex_);
    if (closed_) return std::nullopt;
    const auto id = next_id_++;
    children_.emplace(id, std::move(child));
    return id;
}

void GroupCore::remove(std::uint64_t id) {
    std::lock_guard lock(mutex_);
    children_.erase(id);
    if (children_.empty()) idle_waiters_.wake_all();
}

void GroupCore::close() {
    std::vector<std::shared_ptr<TaskControl>> running;
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (const auto& [id, child] : children_) running.push_back(child);
    }
    for (const auto& child : running) child->abort();
}

awaitable<void> GroupCore::idle() {
    co_await idle_waiters_.wait(
        mutex_, [this] { return children_.empty(); }, [] {}, Interruptible::no);
}

}  // namespace detail

TaskGroup::TaskGroup(Executor executor)
    : executor_(std::move(executor)), core_(std::make_shared<detail::GroupCore>()) {}

TaskGroup::~TaskGroup() { core_->close(); }

awaitable<void> TaskGroup::close() {
    core_->close();
    co_await core_->idle();
}

}  // namespace norvale::rt
