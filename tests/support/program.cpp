#include "tests/support/program.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <thread>

#include "base/files.hpp"

extern char** environ;

namespace norvale::testing {
namespace {

std::vector<std::string> changed_environment(const std::vector<EnvChange>& changes) {
    std::map<std::string, std::string> vars;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string_view text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string_view::npos) vars[std::string(text.substr(0, eq))] = std::string(text.substr(eq + 1));
    }
    for (const auto& [name, value] : changes) {
        if (value) {
            vars[name] = *value;
        } else {
            vars.erase(name);
        }
    }
    std::vector<std::string> out;
    for (const auto& [name, value] : vars) out.push_back(name + "=" + value);
    return out;
}

void set_variable(const EnvChange& change) {
    if (change.second) {
        ::setenv(change.first.c_str(), change.second->c_str(), 1);
    } else {
        ::unsetenv(change.first.c_str());
    }
}

std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

void make_pipe(int fds[2]) {
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
}

// Starts `program` with `args` on the pipes' ends; what posix_spawn returns.
int spawn_child(pid_t& pid, const std::filesystem::path& program, const std::vector<std::string>& args,
                const std::vector<EnvChange>& env, const int in[2], const int out[2], const int err[2]) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<std::string> argv_texts{program.string()};
    argv_texts.insert(argv_texts.end(), args.begin(), args.end());
    // The tests compare the Turkish source texts the programs print, so a
    // child speaks the source language whatever locale the tests run under,
    // unless `env` picks another.
    std::vector<EnvChange> changes = {{"LC_ALL", std::nullopt}, {"LC_MESSAGES", "tr_TR.UTF-8"}};
    changes.insert(changes.end(), env.begin(), env.end());
    auto envp_texts = changed_environment(changes);
    auto argv = pointers(argv_texts);
    auto envp = pointers(envp_texts);
    const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return spawned;
}

}  // namespace

ChildProgram::ChildProgram(const std::filesystem::path& program, std::vector<std::string> args,
                           std::vector<EnvChange> env, std::string input) {
    int in[2];
    int out[2];
    int err[2];
    make_pipe(in);
    make_pipe(out);
    make_pipe(err);
    const int spawned = spawn_child(pid_, program, args, env, in, out, err);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        pid_ = -1;
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        throw std::runtime_error("posix_spawn failed: " + program.string());
    }
    // Small inputs fit the pipe; the child reads them when it wants. A
    // failed write means it has stopped reading (or exited), which is the
    // child's business: what it did is judged by its output and status.
    (void)files::write_all(in[1], input);
    ::close(in[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
}

ChildProgram::~ChildProgram() {
    if (pid_ > 0 && !status_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    if (out_fd_ >= 0) ::close(out_fd_);
    if (err_fd_ >= 0) ::close(err_fd_);
}

bool ChildProgram::collect(std::chrono::milliseconds limit) {
    pollfd fds[2] = {{out_fd_, POLLIN, 0}, {err_fd_, POLLIN, 0}};
    const int ready = ::poll(fds, 2, static_cast<int>(limit.count()));
    if (ready < 0) return errno == EINTR;
    bool open = false;
    const std::pair<int*, std::string*> streams[2] = {{&out_fd_, &out_}, {&err_fd_, &err_}};
    for (int i = 0; i < 2; ++i) {
        int& fd = *streams[i].first;
        if (fd < 0) continue;
        if (fds[i].revents != 0) {
            char buffer[4096];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0) {
                streams[i].second->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fd);
                fd = -1;
                continue;
            }
        }
        open = true;
    }
    return open;
}

bool ChildProgram::wait_for_output(std::string_view text, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (out_.find(text) == std::string::npos) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        if (!collect(left)) return out_.find(text) != std::string::npos;
    }
    return true;
}

void ChildProgram::send_signal(int signal) const {
    if (pid_ > 0 && !status_) ::kill(pid_, signal);
}

int ChildProgram::wait(std::chrono::milliseconds limit) {
    if (status_) return *status_;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline && collect(std::chrono::milliseconds(50))) {
    }
    for (;;) {
        int raw = 0;
        const pid_t done = ::waitpid(pid_, &raw, WNOHANG);
        if (done == pid_) {
            status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
            return *status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
            status_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

ProcessEnvironment::ProcessEnvironment(const std::vector<EnvChange>& changes) {
    for (const EnvChange& change : changes) {
        const char* value = std::getenv(change.first.c_str());
        before_.emplace_back(change.first, value != nullptr ? std::optional<std::string>(value) : std::nullopt);
        set_variable(change);
    }
}

ProcessEnvironment::~ProcessEnvironment() {
    // Backwards, so that a name changed twice ends as it was before the first.
    for (auto change = before_.rbegin(); change != before_.rend(); ++change) set_variable(*change);
}

ProgramResult run_program(const std::filesystem::path& program, std::vector<std::string> args,
                          std::vector<EnvChange> env, std::string input) {
    ChildProgram child(program, std::move(args), std::move(env), std::move(input));
    const int status = child.wait();
    return ProgramResult{status, child.out(), child.err()};
}

}  // namespace norvale::testing
