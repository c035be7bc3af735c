// Test support: a built executable run as a child process, with its own
// arguments, environment changes and standard input, and its standard output
// and error collected as it runs.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace norvale::testing {

// A variable set to a value, or removed when the value is absent.
using EnvChange = std::pair<std::string, std::optional<std::string>>;

class ChildProgram {
public:
    // Starts `program` with `args` (without argv[0]) in this process's
    // environment changed by `env`, in Turkish (LC_MESSAGES) unless `env`
    // says otherwise; `input` is written to its standard input, which is then
    // closed.
    ChildProgram(const std::filesystem::path& program, std::vector<std::string> args, std::vector<EnvChange> env = {},
                 std::string input = {});
    // Kills the child if it still runs.
    ~ChildProgram();
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    pid_t pid() const { return pid_; }
    // Collects output until standard output holds `text`, the child's output
    // ends or `limit` passes; whether it holds it.
    bool wait_for_output(std::string_view text, std::chrono::milliseconds limit);
    void send_signal(int signal) const;
    // Collects the rest of the output and waits for the end: the exit status,
    // or 128 + the signal that ended it. After `limit` the child is killed
    // and -1 returned.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(30));

    const std::string& out() const { return out_; }
    const std::string& err() const { return err_; }

private:
    // Reads what the pipes hold, waiting at most `limit`; false once both ended.
    bool collect(std::chrono::milliseconds limit);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    std::string out_;
    std::string err_;
    std::optional<int> status_;
};

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

// `changes` made to this process's own environment for as long as it lives,
// for a program started otherwise than as a ChildProgram and for code of the
// test's own; the values before come back at its end.
class ProcessEnvironment {
public:
    explicit ProcessEnvironment(const std::vector<EnvChange>& changes);
    ~ProcessEnvironment();
    ProcessEnvironment(const ProcessEnvironment&) = delete;
    ProcessEnvironment& operator=(const ProcessEnvironment&) = delete;

private:
    std::vector<EnvChange> before_;  // in the order of `changes`
};

// Runs `program` to its end (at most 30 s).
ProgramResult run_program(const std::filesystem::path& program, std::vector<std::string> args,
                          std::vector<EnvChange> env = {}, std::string input = {});

}  // namespace norvale::testing
