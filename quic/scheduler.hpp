// The order in which streams with data get the next packet: strict priority,
// higher first, and round-robin among streams of equal priority.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <unordered_map>

namespace norvale::quic {

class SendScheduler {
public:
    using StreamId = std::int64_t;

    // Queues a stream at the back of its priority level; a queued stream
    // keeps its place.
    void add(StreamId id, int priority);
    void remove(StreamId id);
    // Moves a queued stream to the back of its level: called after it got a
    // packet and still has data.
    void rotate(StreamId id);
    // Changes the priority a queued stream is ordered by.
    void reprioritise(StreamId id, int priority);
    // The stream that gets the next packet.
    std::optional<StreamId> front() const;
    bool contains(StreamId id) const { return priority_of_.contains(id); }
    bool empty() const { return priority_of_.empty(); }

private:
    std::map<int, std::deque<StreamId>, std::greater<>> levels_;
    std::unordered_map<StreamId, int> priority_of_;
};

}  // namespace norvale::quic
