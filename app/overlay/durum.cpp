#include "app/overlay/durum.hpp"

#include <array>
#include <charconv>

#include "base/text.hpp"

namespace norvale::overlay {
namespace {

constexpr std::string_view hex_digits = "0123456789abcdef";

void append_escaped(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\f': out += "\\f"; return;
        case '\r': out += "\\r"; return;
        default: break;
    }
    if (byte < 0x20) {
        out += "\\u00";
        out += hex_digits[byte >> 4];
        out += hex_digits[byte & 0x0f];
        return;
    }
    out += static_cast<char>(byte);
}

void append_u64(std::string& out, std::uint64_t value) {
    std::array<char, 20> digits{};
    const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), value).ptr;
    out.append(digits.data(), end);
}

void append_bool(std::string& out, bool value) { out += value ? "true" : "false"; }

void append_item(std::string& out, const Item& item) {
    out += "{\"outgoing\":";
    append_bool(out, item.outgoing);
    out += ",\"name\":";
    write_json_string(out, item.name);
    out += ",\"current\":";
    write_json_string(out, item.current);
    out += ",\"done\":";
    append_u64(out, item.done);
    out += ",\"total\":";
    append_u64(out, item.total);
    out += '}';
}

}  // namespace

void write_json_string(std::string& out, std::string_view text) {
    const std::string repaired = text::is_valid_utf8(text) ? std::string() : text::decode_lossy(text);
    const std::string_view valid = repaired.empty() ? text : std::string_view(repaired);
    out += '"';
    for (const char c : valid) append_escaped(out, static_cast<unsigned char>(c));
    out += '"';
}

std::string durum_line(const Durum& durum) {
    std::string line;
    line.reserve(128);
    line += "{\"items\":[";
    for (std::size_t i = 0; i < durum.items.size(); ++i) {
        if (i > 0) line += ',';
        append_item(line, durum.items[i]);
    }
    line += "],\"ses\":";
    append_bool(line, durum.ses);
    line += ",\"mikrofon\":";
    append_bool(line, durum.mikrofon);
    line += "}\n";
    return line;
}

Result<Durum> durum_from_line(std::string_view line) {
    if (line.ends_with('\r')) line.remove_suffix(1);
    auto value = json::parse(line, json::shell_max_depth);
    if (!value) return std::unexpected(std::move(value.error()));
    return json::decode_value<Durum>(*value, line);
}

}  // namespace norvale::overlay
