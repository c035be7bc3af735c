#include "quic/scheduler.hpp"

#include <algorithm>

namespace norvale::quic {

void SendScheduler::add(StreamId id, int priority) {
    if (priority_of_.try_emplace(id, priority).second) levels_[priority].push_back(id);
}

void SendScheduler::remove(StreamId id) {
    auto found = priority_of_.find(id);
    if (found == priority_of_.end()) return;
    auto level = levels_.find(found->second);
    std::erase(level->second, id);
    if (level->second.empty()) levels_.erase(level);
    priority_of_.erase(found);
}

void SendScheduler::rotate(StreamId id) {
    auto found = priority_of_.find(id);
    if (found == priority_of_.end()) return;
    auto& queue = levels_[found->second];
    std::erase(queue, id);
    queue.push_back(id);
}

void SendScheduler::reprioritise(StreamId id, int priority) {
    if (!contains(id)) return;
    remove(id);
    add(id, priority);
}

std::optional<SendScheduler::StreamId> SendScheduler::front() const {
    if (levels_.empty()) return std::nullopt;
    return levels_.begin()->second.front();
}

}  // namespace norvale::quic
