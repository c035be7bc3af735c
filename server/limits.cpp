#include "server/limits.hpp"

namespace norvale::server {

bool RateLimiter::admit(const boost::asio::ip::address& source, Clock::time_point now, unsigned events) {
    // Windows that ended long ago are forgotten now and then, so sources
    // that came once do not stay in memory.
    if (now - last_sweep_ > 10 * window_) {
        std::erase_if(windows_, [&](const auto& item) { return now - item.second.start >= window_; });
        last_sweep_ = now;
    }
    auto& current = windows_[source];
    if (current.events == 0 || now - current.start >= window_) current = Window{now, 0};
    if (events > per_window_ - current.events) return false;
    current.events += events;
    return true;
}

}  // namespace norvale::server
