#include "base/log.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <memory>
#include <mutex>
#include <shared_mutex>

#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>

namespace norvale::log {
namespace {

constexpr std::array<std::pair<std::string_view, Level>, 6> level_names{{
    {"off", Level::off},
    {"error", Level::error},
    {"warn", Level::warn},
    {"info", Level::info},
    {"debug", Level::debug},
    {"trace", Level::trace},
}};

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// `target` equals `prefix` or continues it with "::".
bool has_target_prefix(std::string_view target, std::string_view prefix) {
    if (!target.starts_with(prefix)) return false;
    const auto rest = target.substr(prefix.size());
    return rest.empty() || rest.starts_with("::");
}

// Control characters become escapes; a value with blanks, quotes or '=' is
// quoted, so one line always reads back as the fields that were written.
void append_escaped(std::string& out, std::string_view text, bool quote_when_needed) {
    const bool quote = quote_when_needed && (text.empty() || text.find_first_of(" \"=") != std::string_view::npos);
    if (quote) out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\\': out += "\\\\"; break;
            case '"': out += quote ? "\\\"" : "\""; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    constexpr char hex_digits[] = "0123456789abcdef";
                    out += "\\x";
                    out += hex_digits[c >> 4];
                    out += hex_digits[c & 0xf];
                } else {
                    out += ch;
                }
        }
    }
    if (quote) out += '"';
}

// Writes each formatted line with a single write(2), so lines of several
// processes appending to one file never interleave.
class FdSink final : public spdlog::sinks::base_sink<std::mutex> {
public:
    explicit FdSink(int fd) : fd_(fd) {}
    ~FdSink() override {
        if (fd_ > STDERR_FILENO) ::close(fd_);
    }

protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
        spdlog::memory_buf_t line;
        formatter_->format(msg, line);
        const char* data = line.data();
        std::size_t left = line.size();
        while (left > 0) {
            const ssize_t n = ::write(fd_, data, left);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;  // nowhere left to report a logging failure
            data += n;
            left -= static_cast<std::size_t>(n);
        }
    }
    void flush_() override {}

private:
    int fd_;
};

std::shared_ptr<spdlog::logger> make_logger(int fd) {
    auto sink = std::make_shared<FdSink>(fd);
    auto logger = std::make_shared<spdlog::logger>("norvale", std::move(sink));
    logger->set_formatter(
        std::make_unique<spdlog::pattern_formatter>("%Y-%m-%dT%H:%M:%S.%fZ %v", spdlog::pattern_time_type::utc));
    logger->set_level(spdlog::level::trace);
    return logger;
}

// The level as the line shows it: capitals, right-aligned in five columns.
std::string_view level_column(Level level) {
    switch (level) {
        case Level::error: return "ERROR";
        case Level::warn: return " WARN";
        case Level::info: return " INFO";
        case Level::debug: return "DEBUG";
        case Level::trace: return "TRACE";
        case Level::off: break;
    }
    return "  OFF";
}

spdlog::level::level_enum to_spdlog(Level level) {
    switch (level) {
        case Level::error: return spdlog::level::err;
        case Level::warn: return spdlog::level::warn;
        case Level::info: return spdlog::level::info;
        case Level::debug: return spdlog::level::debug;
        case Level::trace: return spdlog::level::trace;
        case Level::off: break;
    }
    return spdlog::level::off;
}

// The level column of a terminal: red errors, yellow warnings, green
// information, and the two verbose levels dimmed.
std::string coloured_level_column(Level level) {
    std::string_view colour = "\x1b[2m";
    switch (level) {
        case Level::error: colour = "\x1b[31m"; break;
        case Level::warn: colour = "\x1b[33m"; break;
        case Level::info: colour = "\x1b[32m"; break;
        case Level::debug:
        case Level::trace:
        case Level::off: break;
    }
    return std::string(colour) + std::string(level_column(level)) + "\x1b[0m";
}

struct State {
    std::shared_mutex mutex;
    Filter filter = Filter::parse("info");
    std::shared_ptr<spdlog::logger> logger = make_logger(STDERR_FILENO);
    std::shared_ptr<Backend> backend;
    bool colour = false;
    bool destination_chosen = false;
};

State& state() {
    static State s;
    return s;
}

}  // namespace

std::optional<Level> parse_level(std::string_view name) {
    for (const auto& [text, level] : level_names) {
        if (text == name) return level;
    }
    if (name == "warning") return Level::warn;
    return std::nullopt;
}

Field::Field(std::string_view k, double v) : key(k) {
    std::array<char, 32> buf{};
    const auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), v);
    value.assign(buf.data(), ec == std::errc{} ? end : buf.data());
}

namespace {

// Reads the directive list; an item that does not parse is skipped, or, when
// `strict`, makes the whole list unreadable.
bool parse_directives(std::string_view directives, bool strict, Level& default_level,
                      std::vector<std::pair<std::string, Level>>& targets) {
    bool any = false;
    while (!directives.empty()) {
        const auto comma = directives.find(',');
        const auto item = trim(directives.substr(0, comma));
        directives = comma == std::string_view::npos ? std::string_view{} : directives.substr(comma + 1);
        if (item.empty()) continue;
        const auto eq = item.find('=');
        if (eq == std::string_view::npos) {
            if (auto level = parse_level(item)) {
                default_level = *level;
                any = true;
            } else if (strict) {
                return false;
            }
            continue;
        }
        const auto target = trim(item.substr(0, eq));
        const auto level = parse_level(trim(item.substr(eq + 1)));
        if (target.empty() || !level) {
            if (strict) return false;
            continue;
        }
        targets.emplace_back(std::string(target), *level);
        any = true;
    }
    return any || !strict;
}

}  // namespace

Filter Filter::parse(std::string_view directives) {
    Filter filter;
    (void)parse_directives(directives, false, filter.default_level_, filter.targets_);
    return filter;
}

std::optional<Filter> Filter::parse_strict(std::string_view directives) {
    Filter filter;
    if (!parse_directives(directives, true, filter.default_level_, filter.targets_)) return std::nullopt;
    return filter;
}

Level Filter::level_for(std::string_view target) const {
    Level level = default_level_;
    std::size_t best = 0;
    bool found = false;
    for (const auto& [prefix, prefix_level] : targets_) {
        if (has_target_prefix(target, prefix) && (!found || prefix.size() >= best)) {
            level = prefix_level;
            best = prefix.size();
            found = true;
        }
    }
    return level;
}

void set_filter(Filter filter) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    s.filter = std::move(filter);
}

bool enabled(Level level, std::string_view target) {
    auto& s = state();
    std::shared_lock lock(s.mutex);
    return s.filter.enabled(level, target);
}

Result<void> open_file(const std::filesystem::path& path, std::uintmax_t truncate_above) {
    int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > truncate_above) {
        flags |= O_TRUNC;
    }
    const int fd = ::open(path.c_str(), flags, 0600);
    if (fd < 0) return fail(Error::from_errno("günlük dosyası açılamadı: {}"));
    auto logger = make_logger(fd);
    auto& s = state();
    std::unique_lock lock(s.mutex);
    s.logger = std::move(logger);
    s.backend.reset();
    s.colour = false;
    s.destination_chosen = true;
    return {};
}

void write_to_stdout(bool colour) {
    auto logger = make_logger(STDOUT_FILENO);
    auto& s = state();
    std::unique_lock lock(s.mutex);
    s.logger = std::move(logger);
    s.backend.reset();
    s.colour = colour;
    s.destination_chosen = true;
}

bool install_backend_if_none(const std::function<std::shared_ptr<Backend>()>& make) {
    auto& s = state();
    std::unique_lock lock(s.mutex);
    if (s.destination_chosen) return false;
    s.backend = make();
    s.filter = Filter::parse("info");
    s.destination_chosen = true;
    return true;
}

void flush() {
    auto& s = state();
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<Backend> backend;
    {
        std::shared_lock lock(s.mutex);
        logger = s.logger;
        backend = s.backend;
    }
    if (backend) {
        backend->flush();
    } else {
        logger->flush();
    }
}

std::string escape_controls(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text, false);
    return out;
}

std::string format_line(std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    std::string line;
    line.reserve(target.size() + message.size() + 16 * fields.size() + 2);
    line += target;
    line += ": ";
    append_escaped(line, message, false);
    for (const auto& field : fields) {
        line += ' ';
        line += field.key;
        line += '=';
        append_escaped(line, field.value, true);
    }
    return line;
}

void write(Level level, std::string_view target, std::string_view message, std::initializer_list<Field> fields) {
    auto& s = state();
    std::shared_ptr<spdlog::logger> logger;
    std::shared_ptr<Backend> backend;
    bool colour = false;
    {
        std::shared_lock lock(s.mutex);
        if (!s.filter.enabled(level, target)) return;
        logger = s.logger;
        backend = s.backend;
        colour = s.colour;
    }
    const auto line = format_line(target, message, fields);
    if (backend) {
        if (backend->accepts(level, target)) backend->write(level, line);
        return;
    }
    // The line is passed as an argument, never as the format string.
    if (colour) {
        logger->log(to_spdlog(level), "{} {}", coloured_level_column(level), line);
    } else {
        logger->log(to_spdlog(level), "{} {}", level_column(level), line);
    }
}

}  // namespace norvale::log
