#include "server/limits.hpp"

namespace norvale::server {

bool RateLimiter::admit(const boost::asio::ip::address& source, Clock::time_point now, unsigned events) {
    constexpr auto window = std::chrono::seconds(1);
    // Windows that ended long ago are forgotten now and then, so sources
    // that came once do not stay in memory.
    if (now - last_sweep_ > 10 * window) {
        std::erase_if(windows_, [&](const auto& item) { return now - item.second.start >= window; });
        last_sweep_ = now;
    }
    auto& current = windows_[source];
    if (current.events == 0 || now - current.start >= window) current = Window{now, 0};
    if (events > per_second_ - current.events) return false;
    current.events += events;
    return true;
}

}  // namespace norvale::server
