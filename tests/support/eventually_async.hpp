// Test support: waiting a bounded time for a condition from inside a
// coroutine, on the runtime, without blocking one of its threads.
#pragma once

#include <chrono>
#include <functional>

#include "rt/asio.hpp"
#include "rt/time.hpp"

namespace norvale::testing {

// Polls `done` every 5 ms for up to 10 s; returns its last value.
inline rt::awaitable<bool> eventually_async(std::function<bool()> done) {
    for (int i = 0; i < 2000 && !done(); ++i) co_await rt::sleep(std::chrono::milliseconds(5));
    co_return done();
}

}  // namespace norvale::testing
