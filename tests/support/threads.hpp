// Test support: the threads of this process by name, and waiting a bounded
// time for something another thread does.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace norvale::testing {

// How many threads of this process carry `name` (as Linux keeps it: the
// first 15 bytes), or how many there are at all without a name.
inline std::size_t threads_named(std::optional<std::string_view> name = std::nullopt) {
    std::size_t count = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string line;
        if (std::getline(comm, line) && (!name || line == name->substr(0, 15))) ++count;
    }
    return count;
}

// Polls `done` until it holds or `limit` has passed; returns its last value.
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace norvale::testing
