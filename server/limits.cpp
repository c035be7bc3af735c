#include "server/limits.hpp"

namespace norvale::server {

bool RateLimiter::admit(const boost::asio::ip::address& source, Clock::time_point now) {
    // Windows that ended long ago are forgotten now and then, so sources
    // that came once do not stay in memory.
    if (now - last_sweep_ > 10 * window_) {
        std::erase_if(windows_, [&](const auto& item) { return now - item.second.start >= window_; });
        last_sweep_ = now;
    }
    auto& current = windows_[source];
    if (current.events == 0 || now - current.start >= window_) current = Window{now, 0};
    if (current.events >= per_window_) return false;
    ++current.events;
    return true;
}

bool AddressCounter::try_add(const boost::asio::ip::address& source) {
    auto& count = counts_[source];
    if (count >= per_address_) {
        if (count == 0) counts_.erase(source);
        return false;
    }
    ++count;
    return true;
}

void AddressCounter::remove(const boost::asio::ip::address& source) {
    const auto found = counts_.find(source);
    if (found == counts_.end()) return;
    if (--found->second == 0) counts_.erase(found);
}

}  // namespace norvale::server
