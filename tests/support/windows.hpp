// Test support: finding a program's window on the Xvfb of $DISPLAY.
#pragma once

#include <chrono>
#include <string>
#include <thread>

#include "tests/support/program.hpp"

namespace norvale::testing {

// The id of the first shown window of process `pid`, once there is one
// (within 20 s); empty when none came.
inline std::string shown_window_of(int pid) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = run_program("/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)});
        if (found.status == 0 && !found.out.empty()) return found.out.substr(0, found.out.find('\n'));
        std::this_thread::sleep_for(100ms);
    }
    return {};
}

}  // namespace norvale::testing
