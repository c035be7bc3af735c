#include "app/kurulum/restart.hpp"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "app/kurulum/beside.hpp"

namespace norvale::kurulum {
namespace {

constexpr timespec restart_delay{2, 0};

// In the child only async-signal-safe calls: the parent may have other
// threads, whose locks the child inherits held.
[[noreturn]] void start_later(const char* path) {
    ::setsid();
    timespec left = restart_delay;
    while (::nanosleep(&left, &left) != 0) {
    }
    char* const arguments[] = {const_cast<char*>(path), nullptr};
    ::execv(path, arguments);
    ::_exit(127);
}

}  // namespace

void restart_program(const std::optional<std::filesystem::path>& executable) {
    // Log lines go out by one write(2) each; only stdio may still hold text.
    std::fflush(nullptr);
    if (executable) {
        const std::string path = executable->string();
        if (::fork() == 0) start_later(path.c_str());
    }
    std::_Exit(0);
}

void restart_self() { restart_program(running_executable()); }

}  // namespace norvale::kurulum
