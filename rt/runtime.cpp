#include "rt/runtime.hpp"

#include <algorithm>
#include <exception>
#include <string>

namespace norvale::rt {
namespace {

unsigned hardware_threads() { return std::max(1u, std::thread::hardware_concurrency()); }

// A handler that throws out of io_context::run is an internal fault.
void run_until_stopped(asio::io_context& io) {
    set_current_thread_name(runtime_thread_name);
    try {
        io.run();
    } catch (const std::exception& error) {
        fatal(std::string("yakalanmamış istisna: ") + error.what());
    }
}

}  // namespace

Runtime::Runtime(RuntimeOptions options) : io_(static_cast<int>(options.worker_threads)), work_(io_.get_executor()) {
    if (options.worker_threads == 0) fatal("çalışma zamanı iş parçacıksız kurulamaz");
    asio::make_service<detail::BlockingPool>(io_, options.blocking_threads);
    asio::make_service<detail::NetworkThread>(io_);
    workers_.reserve(options.worker_threads);
    for (unsigned i = 0; i < options.worker_threads; ++i) {
        workers_.emplace_back([this] { run_until_stopped(io_); });
    }
}

Runtime::~Runtime() { shutdown(); }

void Runtime::shutdown() {
    std::call_once(shutdown_once_, [this] {
        work_.reset();
        io_.stop();
        for (auto& worker : workers_) worker.join();
        asio::use_service<detail::NetworkThread>(io_).stop();
        asio::use_service<detail::BlockingPool>(io_).stop();
    });
}

namespace detail {

asio::execution_context::id BlockingPool::id;

BlockingPool::BlockingPool(asio::execution_context& context, unsigned threads)
    : asio::execution_context::service(context), work_(jobs_.get_executor()) {
    const unsigned count = threads == 0 ? std::max(4u, hardware_threads()) : threads;
    threads_.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        threads_.emplace_back([this] { run_until_stopped(jobs_); });
    }
}

BlockingPool::~BlockingPool() { stop(); }

void BlockingPool::submit(std::move_only_function<void()> job) { asio::post(jobs_, std::move(job)); }

void BlockingPool::stop() {
    std::call_once(stop_once_, [this] {
        work_.reset();
        jobs_.stop();
        for (auto& thread : threads_) thread.join();
    });
}

BlockingPool& blocking_pool(const Executor& executor) {
    return asio::use_service<BlockingPool>(asio::query(executor, asio::execution::context));
}

asio::execution_context::id NetworkThread::id;

NetworkThread::NetworkThread(asio::execution_context& context)
    : asio::execution_context::service(context), work_(context_.get_executor()) {}

NetworkThread::~NetworkThread() { stop(); }

Executor NetworkThread::executor() {
    std::lock_guard lock(mutex_);
    if (!thread_.joinable() && !stopped_) thread_ = std::thread([this] { run_until_stopped(context_); });
    return context_.get_executor();
}

void NetworkThread::stop() {
    std::thread thread;
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        thread = std::move(thread_);
    }
    work_.reset();
    context_.stop();
    if (thread.joinable()) thread.join();
}

void NetworkThread::shutdown() {
    stop();
    context_.shutdown();
}

}  // namespace detail

Executor network_executor(const Executor& executor) {
    auto& context = asio::query(executor, asio::execution::context);
    if (!asio::has_service<detail::NetworkThread>(context)) return executor;
    return asio::use_service<detail::NetworkThread>(context).executor();
}

}  // namespace norvale::rt
