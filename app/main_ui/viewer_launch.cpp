#include "app/main_ui/viewer_launch.hpp"

#include <unistd.h>

#include <cerrno>

#include "base/log.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"
#include "core/platform/child_process.hpp"

namespace norvale::main_ui {
namespace {

// The whole line, or as much as the pipe takes before it fails; SIGPIPE is
// ignored process-wide, so a viewer gone already only gives EPIPE here.
void write_line(int fd, std::string line) {
    std::string_view left = line;
    while (!left.empty()) {
        const ssize_t wrote = ::write(fd, left.data(), left.size());
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) break;
        left.remove_prefix(static_cast<std::size_t>(wrote));
    }
    std::fill(line.begin(), line.end(), '\0');
}

}  // namespace

std::vector<std::string> viewer_arguments(std::string_view target) {
    return {"--connect", std::string(text::trim_space(target)), "--password-stdin"};
}

Result<void> launch_viewer(const std::filesystem::path& program, std::string_view target, std::string_view password) {
    auto started = platform::start_with_input_pipe(program, viewer_arguments(target), platform::ChildOutput::inherited);
    if (!started) return std::unexpected(started.error());
    write_line(started->input.get(), std::string(password) + "\n");
    started->input.reset();
    const platform::ChildProcess child = started->process;
    auto waiting = try_start_detached_thread("izleyici-bekle", "izleyici beklenemiyor: ", [child] { child.wait(); });
    // Without the thread the ended viewer stays a zombie until this process ends.
    if (!waiting) log::warn("norvale::main_ui", "izleyici beklenemiyor", {{"error", waiting.error().full_text()}});
    return {};
}

}  // namespace norvale::main_ui
