#include "core/platform/child_process.hpp"

#include <fcntl.h>
#include <unistd.h>

#include "core/platform/linux/system/process.hpp"

namespace norvale::platform {

std::optional<std::filesystem::path> own_executable() {
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    return exe;
}

void ChildProcess::wait() const { static_cast<void>(wait_program(id_)); }

Result<PipedChild> start_with_input_pipe(const std::filesystem::path& program, const std::vector<std::string>& args,
                                         ChildOutput output) {
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return std::unexpected(Error::from_errno("pipe: {}"));
    UniqueFd read_end(ends[0]);
    UniqueFd write_end(ends[1]);

    std::vector<std::string> argv{program.string()};
    argv.insert(argv.end(), args.begin(), args.end());

    // dup2 onto descriptor 0 clears close-on-exec there alone: the child gets
    // the read end as its input and neither end under another number.
    SpawnActions actions;
    posix_spawn_file_actions_adddup2(actions.get(), read_end.get(), STDIN_FILENO);
    if (output == ChildOutput::discarded) {
        posix_spawn_file_actions_addopen(actions.get(), STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    // Asio's sockets and other libraries' descriptors are not all
    // close-on-exec; the child gets none of them.
    posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
    const auto pid = spawn_with(argv, actions);
    if (!pid) return std::unexpected(Error::from_os(pid.error(), "başlatılamadı: {}"));
    return PipedChild{ChildProcess(*pid), std::move(write_end)};
}

}  // namespace norvale::platform
