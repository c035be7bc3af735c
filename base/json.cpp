#include "base/json.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
#include <limits>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/text.hpp"

namespace norvale::json {
namespace {

// A character iterator that counts how many characters the lexer has taken,
// which gives each SAX event its position in the text.
class CountingIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingIterator(const char* at, std::size_t* taken) : at_(at), taken_(taken) {}
    reference operator*() const { return *at_; }
    CountingIterator& operator++() {
        ++at_;
        ++*taken_;
        return *this;
    }
    CountingIterator operator++(int) {
        CountingIterator before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

private:
    const char* at_;
    std::size_t* taken_;
};

Value of_kind(Value::Kind kind) {
    Value value;
    value.kind = kind;
    return value;
}

// Builds the Value tree. Unlike nlohmann's own DOM it keeps duplicate keys,
// the written form of numbers and positions, which the strict rules need.
class TreeBuilder {
public:
    using number_integer_t = std::int64_t;
    using number_unsigned_t = std::uint64_t;
    using number_float_t = double;
    using string_t = std::string;
    using binary_t = nlohmann::json::binary_t;

    TreeBuilder(const std::size_t* taken, std::size_t max_depth) : taken_(taken), max_depth_(max_depth) {}

    bool null() { return add(Value{}); }
    bool boolean(bool v) {
        Value value = of_kind(Value::Kind::boolean);
        value.boolean = v;
        return add(std::move(value));
    }
    bool number_integer(std::int64_t v) {
        Value value = of_kind(Value::Kind::negative_integer);
        value.negative_value = v;
        return add(std::move(value));
    }
    bool number_unsigned(std::uint64_t v) {
        Value value = of_kind(Value::Kind::unsigned_integer);
        value.unsigned_value = v;
        return add(std::move(value));
    }
    bool number_float(double v, const std::string& written) {
        Value value = of_kind(Value::Kind::number);
        value.number = v;
        value.text = written;
        return add(std::move(value));
    }
    bool string(std::string& v) {
        Value value = of_kind(Value::Kind::string);
        value.text = std::move(v);
        return add(std::move(value));
    }
    bool binary(binary_t&) { return false; }  // never produced by the JSON lexer
    bool start_object(std::size_t) { return open(Value::Kind::object); }
    bool key(std::string& k) {
        pending_key_ = std::move(k);
        pending_key_offset_ = *taken_;
        return true;
    }
    bool end_object() { return close(); }
    bool start_array(std::size_t) { return open(Value::Kind::array); }
    bool end_array() { return close(); }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
        // nlohmann's text reads "[json.exception.parse_error.101] parse error at line 1, ...".
        std::string_view what = e.what();
        if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
        error_ = std::string(what);
        return false;
    }

    std::string error_;
    Value root_;

private:
    bool open(Value::Kind kind) {
        if (stack_.size() >= max_depth_) {
            error_ = fmt::format("nesting deeper than {} levels at byte {}", max_depth_, *taken_);
            return false;
        }
        Value value = of_kind(kind);
        Value* placed = place(std::move(value));
        stack_.push_back(placed);
        return true;
    }
    bool close() {
        stack_.back()->offset = *taken_;
        stack_.pop_back();
        return true;
    }
    bool add(Value value) {
        value.offset = *taken_;
        place(std::move(value));
        return true;
    }
    // Puts a value where the parser is: the root, the next element of an
    // array or the value of the pending key. Pointers into the tree stay
    // valid because only the innermost open container ever grows.
    Value* place(Value value) {
        if (stack_.empty()) {
            root_ = std::move(value);
            return &root_;
        }
        Value& parent = *stack_.back();
        if (parent.kind == Value::Kind::array) {
            parent.items.push_back(std::move(value));
            return &parent.items.back();
        }
        parent.members.push_back(Member{std::move(pending_key_), pending_key_offset_, std::move(value)});
        return &parent.members.back().value;
    }

    const std::size_t* taken_;
    std::size_t max_depth_;
    std::vector<Value*> stack_;
    std::string pending_key_;
    std::size_t pending_key_offset_ = 0;
};

const char* kind_name(Value::Kind kind) {
    switch (kind) {
        case Value::Kind::null: return "null";
        case Value::Kind::boolean: return "a boolean";
        case Value::Kind::unsigned_integer:
        case Value::Kind::negative_integer:
        case Value::Kind::number: return "a number";
        case Value::Kind::string: return "a string";
        case Value::Kind::array: return "an array";
        case Value::Kind::object: return "an object";
    }
    return "a value";
}

}  // namespace

Result<Value> parse(std::string_view text, std::size_t max_depth) {
    if (text.starts_with("\xEF\xBB\xBF")) return fail("byte-order mark at the start of the document");
    std::size_t taken = 0;
    TreeBuilder builder(&taken, max_depth);
    const CountingIterator first(text.data(), &taken);
    const CountingIterator last(text.data() + text.size(), &taken);
    if (!nlohmann::json::sax_parse(first, last, &builder)) return fail(std::move(builder.error_));
    return std::move(builder.root_);
}

bool Presence::has(std::string_view key) const {
    const auto it = std::find(keys_.begin(), keys_.end(), key);
    return it != keys_.end() && present_[static_cast<std::size_t>(it - keys_.begin())];
}

namespace detail {

void Cursor::append_path(std::string& out) const {
    if (parent_ == nullptr) return;
    parent_->append_path(out);
    if (is_index_) {
        out += fmt::format("[{}]", index_);
    } else {
        if (!out.empty()) out += '.';
        out += key_;
    }
}

Error Cursor::error(std::string_view problem, std::size_t offset) const {
    offset = std::min(offset, text_.size());
    const std::string_view before = text_.substr(0, offset);
    const std::size_t line = 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
    const std::size_t line_start = before.rfind('\n') == std::string_view::npos ? 0 : before.rfind('\n') + 1;
    std::string path;
    append_path(path);
    return Error(fmt::format("{}{}{} near line {}, column {}", path, path.empty() ? "" : ": ", problem, line,
                             offset - line_start + 1));
}

Error Cursor::type_error(std::string_view expected) const {
    return error(fmt::format("invalid type: {}, expected {}", kind_name(value_.kind), expected));
}

Result<std::uint64_t> decode_unsigned(const Cursor& c, std::uint64_t max) {
    const Value& v = c.value();
    const std::string range = fmt::format("integer out of range 0..{}", max);
    switch (v.kind) {
        case Value::Kind::unsigned_integer:
            if (v.unsigned_value > max) return std::unexpected(c.error(range));
            return v.unsigned_value;
        case Value::Kind::negative_integer:
            if (v.negative_value != 0) return std::unexpected(c.error(range));
            return 0;  // "-0"
        case Value::Kind::number:
            if (v.text.find_first_of(".eE") != std::string::npos) {
                return std::unexpected(c.error("fraction or exponent in an integer"));
            }
            return std::unexpected(c.error(range));  // digits beyond 64 bits
        default: return std::unexpected(c.type_error("an integer"));
    }
}

Result<float> decode_f32(const Cursor& c) {
    const Value& v = c.value();
    switch (v.kind) {
        case Value::Kind::unsigned_integer: return static_cast<float>(v.unsigned_value);
        case Value::Kind::negative_integer: return static_cast<float>(v.negative_value);
        case Value::Kind::number: {
            // Decimal straight to the nearest f32, without a double rounding on the way.
            float out = 0;
            const auto [end, ec] = std::from_chars(v.text.data(), v.text.data() + v.text.size(), out);
            if (ec == std::errc() && end == v.text.data() + v.text.size()) return out;
            return static_cast<float>(v.number);  // beyond f32: infinity or zero, as rounding gives
        }
        default: return std::unexpected(c.type_error("a number"));
    }
}

Result<std::size_t> decode_name(const Cursor& c, std::span<const std::string_view> names) {
    if (c.value().kind != Value::Kind::string) return std::unexpected(c.type_error("a string"));
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == c.value().text) return i;
    }
    return std::unexpected(
        c.error(fmt::format("unknown variant `{}`, expected {}", c.value().text, alternatives(names))));
}

std::string alternatives(std::span<const std::string_view> names) {
    std::string listed;
    for (const auto name : names) listed += fmt::format("{}`{}`", listed.empty() ? "" : " or ", name);
    return listed;
}

void Writer::new_line() {
    out_ += '\n';
    out_.append(2 * has_items_.size(), ' ');
}

void Writer::open(char bracket) {
    out_ += bracket;
    has_items_.push_back(false);
}

void Writer::close(char bracket) {
    const bool had_items = has_items_.back();
    has_items_.pop_back();
    if (had_items) new_line();
    out_ += bracket;
}

void Writer::element() {
    if (has_items_.back()) out_ += ',';
    has_items_.back() = true;
    new_line();
}

void Writer::key(std::string_view k) {
    element();
    string(k);
    out_ += ": ";
}

void Writer::string(std::string_view v) {
    std::string repaired;
    if (!text::is_valid_utf8(v)) {
        repaired = text::decode_lossy(v);
        v = repaired;
    }
    out_ += '"';
    for (const char ch : v) {
        switch (ch) {
            case '"': out_ += "\\\""; break;
            case '\\': out_ += "\\\\"; break;
            case '\b': out_ += "\\b"; break;
            case '\t': out_ += "\\t"; break;
            case '\n': out_ += "\\n"; break;
            case '\f': out_ += "\\f"; break;
            case '\r': out_ += "\\r"; break;
            default:
                if (static_cast<unsigned char>(ch) < 0x20) {
                    out_ += fmt::format("\\u{:04x}", static_cast<unsigned>(ch));
                } else {
                    out_ += ch;
                }
        }
    }
    out_ += '"';
}

void Writer::f32(float v) {
    // JSON has no NaN or infinity: the nearest finite value keeps the file readable.
    if (std::isnan(v)) v = 0.0F;
    if (std::isinf(v)) v = v > 0 ? std::numeric_limits<float>::max() : std::numeric_limits<float>::lowest();
    char buf[32];
    const auto [end, ec] = std::to_chars(std::begin(buf), std::end(buf), v);
    std::string written(std::begin(buf), end);
    if (const auto e = written.find('e'); e != std::string::npos) {
        // "1e+20" and "1e-07" → "1e20" and "1e-7": the shortest form.
        std::string exponent = written.substr(e + 1);
        const bool negative = exponent.starts_with('-');
        if (exponent.starts_with('-') || exponent.starts_with('+')) exponent.erase(0, 1);
        exponent.erase(0, std::min(exponent.find_first_not_of('0'), exponent.size() - 1));
        written = written.substr(0, e + 1) + (negative ? "-" : "") + exponent;
    } else if (written.find('.') == std::string::npos) {
        written += ".0";
    }
    out_ += written;
}

}  // namespace detail
}  // namespace norvale::json
