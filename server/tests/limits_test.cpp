#include "server/limits.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norvale::server {
namespace {

using namespace std::chrono_literals;

TEST(RateLimiter, AdmitsSoManyPerSecondAndSource) {
    struct Event {
        const char* source;
        Clock::duration at;
        bool admitted;
    };
    const std::vector<Event> events = {
        {"10.0.0.1", 0ms, true},     {"10.0.0.1", 100ms, true},  {"10.0.0.1", 200ms, false},
        {"10.0.0.2", 200ms, true},  // another source counts apart
        {"10.0.0.1", 999ms, false},  {"10.0.0.1", 1000ms, true}, {"10.0.0.1", 1500ms, true},
        {"10.0.0.1", 1600ms, false}, {"10.0.0.1", 30s, true},  // long after a sweep
    };
    RateLimiter limiter(2);
    const Clock::time_point start{};
    for (const auto& e : events) {
        EXPECT_EQ(limiter.admit(boost::asio::ip::make_address(e.source), start + e.at), e.admitted)
            << e.source << " at " << std::chrono::duration_cast<std::chrono::milliseconds>(e.at).count() << " ms";
    }
}

TEST(RateLimiter, CountsSeveralEventsAtOnceOnlyWhenAllFit) {
    struct Admission {
        Clock::duration at;
        unsigned events;
        bool admitted;
    };
    const std::vector<Admission> admissions = {
        {0ms, 3, true},    {100ms, 3, false}, {200ms, 2, true},
        {300ms, 1, false}, {1000ms, 5, true}, {2000ms, 6, false},  // more than a second's worth never fits
    };
    RateLimiter limiter(5);
    const auto source = boost::asio::ip::make_address("10.0.0.1");
    const Clock::time_point start{};
    for (const auto& a : admissions) {
        EXPECT_EQ(limiter.admit(source, start + a.at, a.events), a.admitted)
            << a.events << " at " << std::chrono::duration_cast<std::chrono::milliseconds>(a.at).count() << " ms";
    }
}

TEST(AddressCounter, HoldsAtMostTheCapPerAddress) {
    AddressCounter counter(2);
    const auto a = boost::asio::ip::make_address("10.0.0.1");
    const auto b = boost::asio::ip::make_address("10.0.0.2");
    EXPECT_TRUE(counter.try_add(a));
    EXPECT_TRUE(counter.try_add(a));
    EXPECT_FALSE(counter.try_add(a));
    EXPECT_TRUE(counter.try_add(b));
    counter.remove(a);
    EXPECT_TRUE(counter.try_add(a));
    counter.remove(b);
    counter.remove(b);  // more removals than additions change nothing
    EXPECT_TRUE(counter.try_add(b));
    EXPECT_TRUE(counter.try_add(b));
    EXPECT_FALSE(counter.try_add(b));
}

}  // namespace
}  // namespace norvale::server
