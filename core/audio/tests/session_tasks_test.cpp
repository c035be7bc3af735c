// The host's bitrate schedule on a real runtime: the first step at once, and
// steps that fell due while a step held the task up come in a burst.
#include "core/audio/session_tasks.hpp"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"

namespace norvale::audio {
namespace {

using namespace std::chrono_literals;

TEST(FixedRateSteps, MissedStepsFollowAtOnce) {
    struct Steps {
        std::mutex mutex;
        std::vector<Clock::time_point> at;
    };
    auto steps = std::make_shared<Steps>();
    rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    const Clock::time_point start = Clock::now();
    (void)runtime.block_on([](std::shared_ptr<Steps> seen) -> rt::awaitable<void> {
        const auto executor = co_await rt::asio::this_coro::executor;
        auto stepping = rt::spawn(executor, fixed_rate_steps(200ms, [seen] {
                                      const std::lock_guard lock(seen->mutex);
                                      seen->at.push_back(Clock::now());
                                      // The second step holds the task up past the next three.
                                      if (seen->at.size() == 2) std::this_thread::sleep_for(700ms);
                                  }));
        co_await rt::sleep(1400ms);
        stepping.abort();
        (void)co_await stepping.join();
    }(steps));
    const std::lock_guard lock(steps->mutex);
    ASSERT_GE(steps->at.size(), 5U);
    EXPECT_LT(steps->at[0] - start, 150ms) << "the first step comes at once";
    // Steps 3 to 5 fell due at 400, 600 and 800 ms, during the long step;
    // on their own schedule they would lie 400 ms apart.
    EXPECT_LT(steps->at[4] - steps->at[2], 150ms) << "missed steps come in a burst";
}

}  // namespace
}  // namespace norvale::audio
