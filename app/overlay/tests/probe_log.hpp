// Test support: what the overlay probe (probe.cpp), standing in for the
// overlay, has recorded in its log so far.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/threads.hpp"

namespace norvale::overlay {

// The lines of `log`, "EOF" last once the probe's input ended.
inline std::vector<std::string> probe_lines(const std::filesystem::path& log) {
    std::ifstream in(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Whether `log` comes to hold exactly `expected` within 5 s.
inline bool probe_lines_become(const std::filesystem::path& log, const std::vector<std::string>& expected) {
    return norvale::testing::eventually([&] { return probe_lines(log) == expected; }, std::chrono::seconds(5));
}

}  // namespace norvale::overlay
