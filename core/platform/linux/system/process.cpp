#include "core/platform/linux/system/process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace norvale::platform {

std::optional<std::filesystem::path> find_system_program(std::string_view name) {
    for (const char* folder : {"/usr/bin", "/bin", "/usr/sbin", "/sbin"}) {
        std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

namespace {

std::expected<pid_t, int> spawn_in(const std::vector<std::string>& argv, SpawnActions& actions, char** environment) {
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    const int rc = ::posix_spawn(&pid, args[0], actions.get(), nullptr, args.data(), environment);
    if (rc != 0) return std::unexpected(rc);
    return pid;
}

}  // namespace

std::expected<pid_t, int> spawn_with(const std::vector<std::string>& argv, SpawnActions& actions) {
    return spawn_in(argv, actions, environ);
}

std::expected<pid_t, int> spawn_with(const std::vector<std::string>& argv, SpawnActions& actions,
                                     const std::vector<std::string>& environment) {
    std::vector<char*> variables;
    for (const auto& variable : environment) variables.push_back(const_cast<char*>(variable.c_str()));
    variables.push_back(nullptr);
    return spawn_in(argv, actions, variables.data());
}

Result<pid_t> spawn_program(const std::vector<std::string>& argv) {
    if (argv.empty() || !argv[0].starts_with('/')) return fail("program yolu mutlak değil");
    SpawnActions actions;
    posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    auto pid = spawn_with(argv, actions);
    if (!pid) return std::unexpected(Error::from_os(pid.error(), argv[0] + " başlatılamadı: {}"));
    return *pid;
}

Result<int> wait_program(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return std::unexpected(Error::from_errno("waitpid: {}"));
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return fail("program bir sinyalle sonlandı");
}

Result<int> run_program(const std::vector<std::string>& argv) {
    auto pid = spawn_program(argv);
    if (!pid) return std::unexpected(pid.error());
    return wait_program(*pid);
}

}  // namespace norvale::platform
