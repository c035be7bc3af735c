// The command line: the options every role of the program is chosen by, and
// their parsing with the exit statuses a person or a script relies on.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace norvale::app {

// The command's name and version, as --version prints them.
inline constexpr std::string_view program_name = "norvale";
inline constexpr std::string_view program_version = "0.3.1";

// One field per option, in the order of the help listing.
struct Args {
    bool dosya_uyari = false;
    std::optional<std::string> connect;
    bool password_stdin = false;
    bool destek = false;
    bool headless = false;
    std::optional<std::string> set_password;
    bool print_id = false;
    std::optional<std::string> test_connect;
    std::optional<std::string> password;
    std::uint64_t seconds = 10;
    std::vector<std::string> send_file;
    bool hizmet_kur = false;
    bool hizmet_kaldir = false;
    bool hizmet_durum = false;
    std::optional<std::string> sessiz_kurulum;
    std::optional<std::string> parola_ozeti;
};

// What the parser made of a command line: the options, or the end of the
// process with `exit_status` after `out` went to standard output and `err`
// to standard error (0 after --help and --version, 2 for a rejected line).
struct ParseEnd {
    int exit_status = 0;
    std::string out;
    std::string err;
};
struct Parsed {
    std::optional<Args> args;
    ParseEnd end;
};

// Parses `argv` (its first element is the program's path). Text values are
// taken exactly as written and must be UTF-8; path values may be any bytes.
// `--seconds` takes only decimal digits up to 2^64 - 1.
Parsed parse_args(int argc, const char* const* argv);

}  // namespace norvale::app
