// The send order of streams: strict priority, round-robin among equals.
#include "quic/scheduler.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace norvale::quic {
namespace {

// The next `n` streams to get a packet, each rotated after its packet.
std::vector<SendScheduler::StreamId> take(SendScheduler& s, int n) {
    std::vector<SendScheduler::StreamId> order;
    for (int i = 0; i < n; ++i) {
        auto id = s.front();
        if (!id) break;
        order.push_back(*id);
        s.rotate(*id);
    }
    return order;
}

TEST(SendScheduler, HigherPriorityGoesFirstAndEqualsTakeTurns) {
    SendScheduler s;
    s.add(2, 0);
    s.add(6, 0);
    s.add(10, -1);
    EXPECT_EQ(take(s, 4), (std::vector<SendScheduler::StreamId>{2, 6, 2, 6}));
    s.add(14, 20);  // a control message overtakes the bulk streams
    EXPECT_EQ(s.front(), 14);
    s.remove(14);
    s.remove(2);
    s.remove(6);
    EXPECT_EQ(take(s, 2), (std::vector<SendScheduler::StreamId>{10, 10}));
}

TEST(SendScheduler, AddKeepsPlaceAndReprioritiseMoves) {
    SendScheduler s;
    s.add(1, 0);
    s.add(5, 0);
    s.add(1, 0);
    EXPECT_EQ(take(s, 2), (std::vector<SendScheduler::StreamId>{1, 5}));
    s.reprioritise(5, 3);
    EXPECT_EQ(s.front(), 5);
    s.reprioritise(9, 3);  // not queued: nothing happens
    EXPECT_FALSE(s.contains(9));
    s.remove(5);
    s.remove(1);
    EXPECT_TRUE(s.empty());
    EXPECT_FALSE(s.front());
}

}  // namespace
}  // namespace norvale::quic
