// Child processes started with posix_spawn from an argument vector, never
// through a shell.
#pragma once

#include <spawn.h>
#include <sys/types.h>

#include <expected>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"

namespace norvale::platform {

// posix_spawn's file actions, destroyed with the object.
class SpawnActions {
public:
    SpawnActions() { posix_spawn_file_actions_init(&actions_); }
    ~SpawnActions() { posix_spawn_file_actions_destroy(&actions_); }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    posix_spawn_file_actions_t* get() { return &actions_; }

private:
    posix_spawn_file_actions_t actions_{};
};

// Starts argv[0] with the rest as its arguments, `actions` applied in the
// child and the caller's environment; posix_spawn's error code on failure.
std::expected<pid_t, int> spawn_with(const std::vector<std::string>& argv, SpawnActions& actions);
// The same with `environment` ("NAME=value" each) in place of the caller's.
std::expected<pid_t, int> spawn_with(const std::vector<std::string>& argv, SpawnActions& actions,
                                     const std::vector<std::string>& environment);

// `name` in the system's program folders (/usr/bin, /bin, /usr/sbin, /sbin);
// $PATH is not consulted, so nobody can slip another program in.
std::optional<std::filesystem::path> find_system_program(std::string_view name);

// Starts argv[0] (an absolute path) with the given arguments and the caller's
// environment; standard input is /dev/null.
Result<pid_t> spawn_program(const std::vector<std::string>& argv);

// Waits for the child and returns its exit status; death by a signal fails.
Result<int> wait_program(pid_t pid);

// spawn_program, then wait_program.
Result<int> run_program(const std::vector<std::string>& argv);

}  // namespace norvale::platform
