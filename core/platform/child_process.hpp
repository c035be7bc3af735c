// Children this program starts and talks to through their standard input:
// another run of its own executable, say, that reads a state per line.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace norvale::platform {

// The running executable's path, links resolved; nothing when it is unknown.
std::optional<std::filesystem::path> own_executable();

// A started child, until it is waited for. Dropping it without `wait` leaves
// the child running; whoever drops it must hand it to `wait` somewhere (a
// thread of its own, say) or the ended child stays a zombie.
class ChildProcess {
public:
    explicit ChildProcess(int id) : id_(id) {}
    int id() const { return id_; }
    // Blocks until the child has ended; its status is not kept.
    void wait() const;

private:
    int id_;
};

struct PipedChild {
    ChildProcess process;
    UniqueFd input;  // the write end of the child's standard input
};

// Where the child's standard output and error go.
enum class ChildOutput : std::uint8_t { discarded, inherited };

// Starts `program` with `args` (no shell, the caller's environment and
// folder), its standard input a new pipe and its standard output and error
// the null device or this process's own. No other descriptor reaches the
// child, whether or not it was opened close-on-exec (sockets, locks). The
// write end stays in this process only: no later child inherits it, so the
// child sees the end of its input as soon as `input` closes. Fails with the
// system's reason.
Result<PipedChild> start_with_input_pipe(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         ChildOutput output = ChildOutput::discarded);

}  // namespace norvale::platform
