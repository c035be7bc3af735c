#include "app/shell/console.hpp"

#include <unistd.h>

#include <string>

#include "base/files.hpp"

namespace norvale::app {
namespace {

// A console that cannot be written to has no one left to tell.
void write_line(int fd, std::string_view text) {
    std::string line(text);
    line += '\n';
    (void)files::write_all(fd, line);
}

}  // namespace

void print_line(std::string_view line) { write_line(STDOUT_FILENO, line); }
void print_error_line(std::string_view line) { write_line(STDERR_FILENO, line); }

}  // namespace norvale::app
