#include "core/host/threads.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/thread.hpp"

namespace norvale::host {

void start_session_thread(std::string_view name, std::string_view failure, std::move_only_function<void()> body) {
    try {
        std::thread([name = std::string(name), body = std::move(body)]() mutable {
            set_current_thread_name(name);
            body();
        }).detach();
    } catch (const std::system_error&) {
        fatal(failure);
    }
}

}  // namespace norvale::host
