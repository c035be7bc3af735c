#include "rt/time.hpp"

namespace norvale::rt {

awaitable<void> sleep(std::chrono::steady_clock::duration duration) {
    const auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor, duration);
    co_await timer.async_wait(asio::use_awaitable);
}

}  // namespace norvale::rt
