// A task group owns the tasks spawned into it: when the group ends it aborts
// them, and `close()` also waits until every one of them has ended.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "rt/asio.hpp"
#include "rt/detail/wait_list.hpp"
#include "rt/task.hpp"

namespace norvale::rt {

namespace detail {
// The children still running, shared with each child's exit hook.
class GroupCore {
public:
    // Registers a running child; nothing when the group is closed already.
    std::optional<std::uint64_t> add(std::shared_ptr<TaskControl> child);
    void remove(std::uint64_t id);
    // Closes the group and aborts every child.
    void close();
    // Waits, not interruptibly, until no child runs.
    awaitable<void> idle();

private:
    std::mutex mutex_;
    std::unordered_map<std::uint64_t, std::shared_ptr<TaskControl>> children_;
    std::uint64_t next_id_ = 0;
    bool closed_ = false;
    WaitList idle_waiters_;
};
}  // namespace detail

class TaskGroup {
public:
    explicit TaskGroup(Executor executor);
    TaskGroup(const TaskGroup&) = delete;
    TaskGroup& operator=(const TaskGroup&) = delete;
    // Aborts the children that still run. A destructor cannot wait, so they
    // end at their next wait on their own: what they use must be owned by
    // them, or the owner awaits close() first.
    ~TaskGroup();

    // Starts `task` as a child on a strand of its own. The handle may be
    // dropped; the group still aborts and joins the task. A task spawned into
    // a closed group is aborted at once.
    template <class T>
    JoinHandle<T> spawn(awaitable<T> task) {
        auto control = std::make_shared<detail::TaskControl>(executor_);
        const auto id = core_->add(control);
        if (!id) {
            auto handle = detail::launch(control, std::move(task), detail::NoExitHook{});
            handle.abort();
            return handle;
        }
        return detail::launch(control, std::move(task), [core = std::weak_ptr(core_), id = *id] {
            if (const auto group = core.lock()) group->remove(id);
        });
    }

    // Aborts every child and waits until all have ended. Once started, the
    // caller's own cancellation does not cut this wait short (the children
    // might still use what the caller owns); it arrives at the caller's next
    // wait.
    awaitable<void> close();

private:
    Executor executor_;
    std::shared_ptr<detail::GroupCore> core_;
};

}  // namespace norvale::rt
