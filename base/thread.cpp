#include "base/thread.hpp"

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "base/log.hpp"
#include "base/text.hpp"

namespace norvale {
namespace {
std::atomic<FatalHook> g_fatal_hook{nullptr};
}

void set_current_thread_name(std::string_view name) {
    constexpr std::size_t linux_limit = 15;
    const std::string truncated(text::utf8_prefix(name, linux_limit));
    ::pthread_setname_np(::pthread_self(), truncated.c_str());
}

Result<void> try_start_detached_thread(std::string_view name, std::string_view failure,
                                       std::move_only_function<void()> body) {
    try {
        std::thread([name = std::string(name), body = std::move(body)]() mutable {
            set_current_thread_name(name);
            body();
        }).detach();
    } catch (const std::system_error& refused) {
        return std::unexpected(Error::from_os(refused.code().value(), failure));
    }
    return {};
}

void start_detached_thread(std::string_view name, std::string_view failure, std::move_only_function<void()> body) {
    if (auto started = try_start_detached_thread(name, failure, std::move(body)); !started) {
        fatal(started.error().full_text());
    }
}

void ignore_sigpipe() { std::signal(SIGPIPE, SIG_IGN); }

void set_fatal_hook(FatalHook hook) { g_fatal_hook.store(hook); }

void fatal(std::string_view message) {
    log::error("norvale", "ölümcül hata", {{"message", message}});
    const std::string line = "norvale: " + std::string(message) + "\n";
    [[maybe_unused]] const auto written = ::write(STDERR_FILENO, line.data(), line.size());
    if (auto hook = g_fatal_hook.load()) hook(message);
    std::_Exit(1);
}

}  // namespace norvale
