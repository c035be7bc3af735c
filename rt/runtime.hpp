// The runtime: one multi-threaded io_context run by worker threads, and a
// separate pool of threads for blocking jobs; every one of them is named
// "norvale-rt".
#pragma once

#include <functional>
#include <mutex>
#include <string_view>
#include <thread>
#include <type_traits>
#include <vector>

#include "base/thread.hpp"
#include "rt/asio.hpp"
#include "rt/detail/result.hpp"
#include "rt/oneshot.hpp"
#include "rt/task.hpp"

namespace norvale::rt {

// The name of every runtime thread, workers and blocking pool alike; thread
// listings and diagnostics tell the runtime's threads by it.
inline constexpr std::string_view runtime_thread_name = "norvale-rt";

struct RuntimeOptions {
    unsigned worker_threads = 4;    // every process runs with four; at least one
    unsigned blocking_threads = 0;  // 0: four, or one per hardware thread when more
};

class Runtime {
public:
    explicit Runtime(RuntimeOptions options = {});
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    // Shuts down. Handles, channels and executors of this runtime must not
    // be used after it is gone.
    ~Runtime();

    Executor executor() noexcept { return io_.get_executor(); }

    // Runs `task` and blocks the calling thread, which must not be one of the
    // runtime's, until it ends.
    template <class T>
    FlatResult<T> block_on(awaitable<T> task) {
        if (io_.get_executor().running_in_this_thread()) {
            fatal("Runtime::block_on bir çalışma zamanı iş parçacığında çağrıldı");
        }
        return spawn(executor(), std::move(task)).wait();
    }

    // Stops the io_context and joins the workers and the blocking pool;
    // running blocking jobs finish first. Unfinished tasks are destroyed with
    // the runtime (their joins report "görev iptal edildi"). Idempotent.
    void shutdown();

private:
    asio::io_context io_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> workers_;
    std::once_flag shutdown_once_;
};

namespace detail {

// The blocking pool, kept as a service of the io_context so that
// run_blocking finds it through the awaiting coroutine's executor.
class BlockingPool : public asio::execution_context::service {
public:
    using key_type = BlockingPool;
    static asio::execution_context::id id;

    explicit BlockingPool(asio::execution_context& context, unsigned threads = 0);
    ~BlockingPool() override;

    void submit(std::move_only_function<void()> job);
    // Lets running jobs finish, drops queued ones, joins the threads.
    void stop();

private:
    void shutdown() override { stop(); }

    asio::io_context jobs_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::vector<std::thread> threads_;
    std::once_flag stop_once_;
};

BlockingPool& blocking_pool(const Executor& executor);

// The runtime's network thread: an io_context of its own run by one thread,
// started on first use. Registered when the runtime is made, before any I/O
// object exists, so the runtime's shutdown reaches it after its own sockets'
// services and before its handlers are destroyed (see shutdown()).
class NetworkThread : public asio::execution_context::service {
public:
    using key_type = NetworkThread;
    static asio::execution_context::id id;

    explicit NetworkThread(asio::execution_context& context);
    ~NetworkThread() override;

    Executor executor();
    // Joins the thread; its pending handlers stay until shutdown().
    void stop();

private:
    // An io_context whose services can be shut down before it is destroyed.
    class Context : public asio::io_context {
    public:
        Context() : asio::io_context(1) {}
        using asio::io_context::shutdown;
    };

    // Destroys what still waits on the network thread while the runtime's
    // own services are alive; what the runtime's handlers still hold of it
    // (sockets, timers) goes later, against services that are shut down but
    // not freed.
    void shutdown() override;

    Context context_;
    asio::executor_work_guard<asio::io_context::executor_type> work_;
    std::mutex mutex_;
    std::thread thread_;
    bool stopped_ = false;
};

template <class F>
FlatResult<std::invoke_result_t<F&>> invoke_guarded(F& job) {
    using R = std::invoke_result_t<F&>;
    try {
        if constexpr (std::is_void_v<R>) {
            job();
            return {};
        } else {
            return flatten(job());
        }
    } catch (...) {
        return std::unexpected(error_from_exception(std::current_exception()));
    }
}

}  // namespace detail

// The executor for sockets and the protocol state behind them (QUIC
// endpoints): one thread of `executor`'s runtime, started on first use, so
// that a packet, the timers it sets and the packets it causes are handled
// without waking another thread for each. The tasks using them still run on
// the workers. An executor of no Runtime is given back as it is.
Executor network_executor(const Executor& executor);

// Runs `job` on the blocking pool of the awaiting coroutine's runtime and
// gives its Result; a job that throws gives an Error with the exception's
// text. Cancelling the wait does not stop the job (it cannot be interrupted):
// it runs to its end and its result is dropped, so `job` must own what it
// uses (capture by value).
template <class F>
awaitable<FlatResult<std::invoke_result_t<F&>>> run_blocking(F job) {
    using R = FlatResult<std::invoke_result_t<F&>>;
    auto [done, result] = oneshot::channel<R>();
    // (Kept apart from the co_await: g++ 12 mishandles a temporary that has
    // a move-only capture in a full-expression that also suspends.)
    const auto executor = co_await asio::this_coro::executor;
    detail::blocking_pool(executor).submit(
        [job = std::move(job), done = std::move(done)]() mutable { done.send(detail::invoke_guarded(job)); });
    auto outcome = co_await result.recv();
    if (!outcome) co_return fail(kCancelledText);  // the pool stopped before the job ran
    co_return std::move(*outcome);
}

}  // namespace norvale::rt
