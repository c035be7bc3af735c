// Spawned tasks: `spawn` starts a coroutine on its own strand and returns a
// JoinHandle that can abort it and be awaited for its Result.
//
// Dropping a JoinHandle detaches the task: it runs on, and its result is
// dropped. (Aborting on drop would make every temporary handle a kill switch
// and turn fire-and-forget work into a silent no-op; ownership that must end
// with its owner belongs in a TaskGroup.)
#pragma once

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include "rt/asio.hpp"
#include "rt/detail/result.hpp"
#include "rt/oneshot.hpp"

namespace norvale::rt {

class Runtime;
template <class T>
class JoinHandle;

namespace detail {

// The executor beneath a task's strand, so that a task spawned from a task
// gets a strand of its own on the pool instead of one nested in its parent's.
Executor pool_executor(const Executor& executor);

// The cancellation signal of one task. Once the task is launched the signal
// is only touched on the task's strand, which makes abort() safe from any
// thread.
class TaskControl : public std::enable_shared_from_this<TaskControl> {
public:
    explicit TaskControl(const Executor& executor);

    const asio::strand<Executor>& strand() const noexcept { return strand_; }
    asio::cancellation_slot slot() noexcept { return signal_.slot(); }
    // Emits terminal cancellation on the task's strand; any thread, any time
    // while the runtime lives.
    void abort();

private:
    asio::strand<Executor> strand_;
    asio::cancellation_signal signal_;
};

// Runs `task` to its end, turning a value or exception into the Result that
// goes to `done`. `on_exit` runs when the task's frame is gone (also when the
// runtime destroys an unfinished task).
template <class T, class OnExit>
awaitable<void> run_task(awaitable<T> task, oneshot::Sender<FlatResult<T>> done, OnExit on_exit) {
    struct ExitGuard {
        OnExit hook;
        ~ExitGuard() { hook(); }
    } guard{std::move(on_exit)};

    std::optional<FlatResult<T>> result;
    try {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            result.emplace();
        } else {
            auto value = co_await std::move(task);
            result.emplace(flatten(std::move(value)));
        }
    } catch (...) {
        result.emplace(std::unexpected(error_from_exception(std::current_exception())));
    }
    // A cancellation that arrived after the task's last wait must not make
    // co_spawn's own epilogue throw.
    co_await asio::this_coro::reset_cancellation_state();
    done.send(std::move(*result));
}

struct NoExitHook {
    void operator()() const noexcept {}
};

template <class T, class OnExit>
JoinHandle<T> launch(std::shared_ptr<TaskControl> control, awaitable<T> task, OnExit on_exit);

}  // namespace detail

template <class T>
class JoinHandle {
public:
    JoinHandle(JoinHandle&&) noexcept = default;
    JoinHandle& operator=(JoinHandle&&) noexcept = default;

    // Emits terminal cancellation on the task; it arrives at the task's next
    // wait. Safe from any thread; no effect once the task has ended.
    void abort() { control_->abort(); }

    // The task's Result: its value, the exception's text when it threw, or
    // "görev iptal edildi" when it was aborted. Once per handle. Cancelling
    // the join leaves the task running and its result for a later join.
    awaitable<FlatResult<T>> join() {
        auto result = co_await result_.recv();
        if (!result) co_return fail(kCancelledText);
        co_return std::move(*result);
    }

private:
    template <class U, class OnExit>
    friend JoinHandle<U> detail::launch(std::shared_ptr<detail::TaskControl>, awaitable<U>, OnExit);
    friend class Runtime;

    JoinHandle(std::shared_ptr<detail::TaskControl> control, oneshot::Receiver<FlatResult<T>> result)
        : control_(std::move(control)), result_(std::move(result)) {}

    // Blocks the calling OS thread until the task ends (Runtime::block_on).
    FlatResult<T> wait() {
        auto result = result_.blocking_recv();
        if (!result) return fail(kCancelledText);
        return std::move(*result);
    }

    std::shared_ptr<detail::TaskControl> control_;
    oneshot::Receiver<FlatResult<T>> result_;
};

namespace detail {
// Starts `task` under `control` (whose strand it runs on). The control lives
// as long as the task's coroutine machinery, since that uses its signal.
template <class T, class OnExit>
JoinHandle<T> launch(std::shared_ptr<TaskControl> control, awaitable<T> task, OnExit on_exit) {
    auto [done, result] = oneshot::channel<FlatResult<T>>();
    asio::co_spawn(control->strand(), run_task(std::move(task), std::move(done), std::move(on_exit)),
                   asio::bind_cancellation_slot(control->slot(), [control](std::exception_ptr) {}));
    return JoinHandle<T>(std::move(control), std::move(result));
}
}  // namespace detail

// Starts `task` on a strand of its own over `executor`'s thread pool.
template <class T>
JoinHandle<T> spawn(const Executor& executor, awaitable<T> task) {
    return detail::launch(std::make_shared<detail::TaskControl>(executor), std::move(task), detail::NoExitHook{});
}

}  // namespace norvale::rt
