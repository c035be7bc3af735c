// Text lines for the person or script that started the program.
#pragma once

#include <string_view>

namespace norvale::app {

// Writes `line` and a line end to standard output with one write, so lines
// of several threads never mix. A closed output loses the line.
void print_line(std::string_view line);
// The same on standard error.
void print_error_line(std::string_view line);

}  // namespace norvale::app
