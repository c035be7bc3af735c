#include "app/shell/console.hpp"

#include <unistd.h>

#include <cerrno>
#include <string>

namespace norvale::app {
namespace {

void write_line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    std::string_view left = line;
    while (!left.empty()) {
        const ssize_t n = ::write(fd, left.data(), left.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        left.remove_prefix(static_cast<std::size_t>(n));
    }
}

}  // namespace

void print_line(std::string_view line) { write_line(STDOUT_FILENO, line); }
void print_error_line(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace norvale::app
