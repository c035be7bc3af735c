// The logging facade: structured lines with a target per module, filtered by a
// directive string such as "info,quic=warn", written with one write(2) each.
#pragma once

#include <concepts>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace norvale::log {

enum class Level : unsigned char { off, error, warn, info, debug, trace };

std::optional<Level> parse_level(std::string_view name);

// One `key=value` pair appended to a line. Values are escaped when written, so
// peer-supplied text can be passed as it is.
struct Field {
    Field(std::string_view k, std::string_view v) : key(k), value(v) {}
    Field(std::string_view k, const char* v) : key(k), value(v) {}
    Field(std::string_view k, const std::string& v) : key(k), value(v) {}
    Field(std::string_view k, bool v) : key(k), value(v ? "true" : "false") {}
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    Field(std::string_view k, T v) : key(k), value(std::to_string(v)) {}
    Field(std::string_view k, double v);

    std::string_view key;
    std::string value;
};

// The fixed targets under which the libraries' own log records are written.
namespace library_target {
inline constexpr std::string_view quic = "quic";                // our QUIC transport with ngtcp2's and GnuTLS's records
inline constexpr std::string_view gpu = "gpu";                  // the renderer's GPU layer
inline constexpr std::string_view window_system = "sdl";        // the GUI toolkit's native windows
inline constexpr std::string_view gl_painter = "imgui_opengl";  // the GUI toolkit's OpenGL painter
}  // namespace library_target

// A parsed directive string: a default level and levels per target prefix.
// The most specific prefix (whole `::`-separated segments) wins.
class Filter {
public:
    // Items are separated by commas; a bare level sets the default, and
    // "target=level" sets a target. Items that do not parse are ignored.
    static Filter parse(std::string_view directives);
    // The same list read strictly: nothing when it has no item, or when an
    // item is neither a level nor "target=level" with a non-empty target.
    static std::optional<Filter> parse_strict(std::string_view directives);

    Level level_for(std::string_view target) const;
    bool enabled(Level level, std::string_view target) const {
        return level != Level::off && level <= level_for(target);
    }

private:
    Level default_level_ = Level::info;
    std::vector<std::pair<std::string, Level>> targets_;
};

void set_filter(Filter filter);
bool enabled(Level level, std::string_view target);

// Sends lines to `path`, opened O_APPEND|O_CLOEXEC and created 0600; a file
// larger than `truncate_above` bytes is emptied first. Until this succeeds
// (or write_to_stdout is called), lines go to standard error.
Result<void> open_file(const std::filesystem::path& path, std::uintmax_t truncate_above);

// Sends lines to standard output, the level column coloured when `colour`.
void write_to_stdout(bool colour);

// A destination of its own in place of the file and terminal writers, for a
// library that brings a logger for processes without one: it decides which
// records pass (after the filter) and writes each line in its own layout.
class Backend {
public:
    virtual ~Backend() = default;
    virtual bool accepts(Level level, std::string_view target) const = 0;
    // `line` is format_line's "target: message k=v".
    virtual void write(Level level, std::string_view line) = 0;
    virtual void flush() = 0;
};

// Installs the backend that `make` returns, with the filter "info", unless a
// destination was chosen already (open_file, write_to_stdout or an earlier
// backend); `make` runs only then. Whether it was installed.
bool install_backend_if_none(const std::function<std::shared_ptr<Backend>()>& make);

// Hands everything written so far to the destination, before a process ends
// itself.
void flush();

// `text` with every control character and backslash written as an escape
// (a line end as \n, ESC as \x1b, a backslash as \\), so that peer-supplied
// text can neither break a line nor steer a terminal.
std::string escape_controls(std::string_view text);

// The line as written after its time stamp (UTC, microseconds) and level
// column (" INFO"): "target: message k=v".
std::string format_line(std::string_view target, std::string_view message, std::initializer_list<Field> fields);

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields = {});

inline void error(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::error, target, message, fields);
}
inline void warn(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::warn, target, message, fields);
}
inline void info(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::info, target, message, fields);
}
inline void debug(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::debug, target, message, fields);
}
inline void trace(std::string_view target, std::string_view message, std::initializer_list<Field> fields = {}) {
    write(Level::trace, target, message, fields);
}

}  // namespace norvale::log
