// The latency benchmarks' two ends: a host in this process on a direct port
// of loopback, taking one password, and the viewer window (the built
// program) connected to it on a screen of its own.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/config/helpers.hpp"
#include "core/host/admitted_session.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/service.hpp"
#include "rt/runtime.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"

namespace norvale::bench {

inline constexpr std::string_view session_password = "gecikme-olcumu";

// Settings, keys and known devices of both ends in a folder of their own.
class PrivateHome {
public:
    config::DataDir dir() const { return config::DataDir(folder_.path()); }

private:
    testing::TempDir folder_{"norvale-bench"};
};

// A host on `runtime` that takes the benchmarks' password on a direct port;
// it captures and injects on $DISPLAY.
inline auto start_direct_host(rt::Runtime& runtime, const config::DataDir& home) {
    config::Config host_settings;
    host_settings.direct_port = 0;
    host_settings.permanent_password_key = std::string(config::password_key(session_password));
    auto published = std::make_shared<config::ConfigPublisher>(home, host_settings);
    host::HostParts parts;
    parts.service = host::host_service;
    parts.run_session = host::admitted_session_runner({});
    return host::start_host(runtime.executor(), published, std::move(parts));
}

// The host's direct address, once it listens.
template <class Host>
std::string direct_address(const Host& host) {
    using namespace std::chrono_literals;
    while (host.control.direct_port() == 0) std::this_thread::sleep_for(10ms);
    return "127.0.0.1:" + std::to_string(host.control.direct_port());
}

// The first shown window of process `pid` on `display`, once there is one.
inline std::optional<std::uint32_t> shown_window_of(pid_t pid, const std::string& display) {
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = testing::run_program(
            "/usr/bin/xdotool", {"search", "--onlyvisible", "--pid", std::to_string(pid)}, {{"DISPLAY", display}});
        if (found.status == 0 && !found.out.empty()) return static_cast<std::uint32_t>(std::stoul(found.out));
        std::this_thread::sleep_for(100ms);
    }
    return std::nullopt;
}

// The viewer window (the built program `exe`) on `display`, `width` ×
// `height` inside, connected to `address`.
inline std::unique_ptr<testing::ChildProgram> open_window(const std::filesystem::path& exe, const std::string& address,
                                                          const std::string& display, const std::filesystem::path& home,
                                                          int width, int height) {
    auto env = testing::window_environment(home);
    env.insert(env.end(),
               {{"DISPLAY", display}, {"QEL_CIZICI_BOYUT", std::to_string(width) + "x" + std::to_string(height)}});
    return std::make_unique<testing::ChildProgram>(exe,
                                                   std::vector<std::string>{"--connect", address, "--password-stdin"},
                                                   env, std::string(session_password) + "\n");
}

}  // namespace norvale::bench
