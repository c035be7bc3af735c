#include "core/platform/linux/clipboard/uri_list.hpp"

#include <optional>

namespace norvale::platform::x11 {
namespace {

constexpr std::string_view file_scheme = "file:";

bool kept_in_uri(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~' || c == '/';
}

std::string file_uri(std::string_view path) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (kept_in_uri(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 0xF];
        }
    }
    return uri;
}

std::optional<int> hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        if (i + 2 >= text.size()) return std::nullopt;
        const std::optional<int> high = hex_value(text[i + 1]);
        const std::optional<int> low = hex_value(text[i + 2]);
        if (!high || !low) return std::nullopt;
        out += static_cast<char>(*high * 16 + *low);
        i += 2;
    }
    return out;
}

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        const char a = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
        if (a != prefix[i]) return false;
    }
    return true;
}

// The path of a local "file:" URI: file:///p, file://localhost/p or file:/p.
std::optional<std::string> local_path(std::string_view uri) {
    if (!starts_with_ignoring_case(uri, file_scheme)) return std::nullopt;
    std::string_view rest = uri.substr(file_scheme.size());
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost") return std::nullopt;
        rest.remove_prefix(slash);
    }
    if (!rest.starts_with('/')) return std::nullopt;
    std::optional<std::string> path = percent_decoded(rest.substr(0, rest.find_first_of("?#")));
    if (!path || path->find('\0') != std::string::npos) return std::nullopt;
    return path;
}

// Calls `line` with each line of `text`, without its CR LF or LF.
template <class Line>
void for_each_line(std::string_view text, Line line) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view one = text.substr(0, end);
        if (one.ends_with('\r')) one.remove_suffix(1);
        line(one);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
}

std::vector<std::string> paths_of_lines(std::string_view text) {
    std::vector<std::string> paths;
    for_each_line(text, [&](std::string_view line) {
        if (line.starts_with('#')) return;
        if (std::optional<std::string> path = local_path(line)) paths.push_back(std::move(*path));
    });
    return paths;
}

}  // namespace

std::string uri_list(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += file_uri(path) + "\r\n";
    return text;
}

std::string gnome_copied_files(const std::vector<std::string>& paths) {
    std::string text = "copy";
    for (const std::string& path : paths) text += "\n" + file_uri(path);
    return text;
}

std::vector<std::string> paths_of_uri_list(std::string_view text) { return paths_of_lines(text); }

std::vector<std::string> paths_of_gnome_copied_files(std::string_view text) {
    const std::size_t end = text.find('\n');
    std::string_view action = text.substr(0, end);
    if (action.ends_with('\r')) action.remove_suffix(1);
    if ((action != "copy" && action != "cut") || end == std::string_view::npos) return {};
    return paths_of_lines(text.substr(end + 1));
}

}  // namespace norvale::platform::x11
