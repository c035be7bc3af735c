// Strict JSON for the program's record files: an all-or-nothing reader built on
// nlohmann's SAX interface and a pretty writer, both driven by one field list
// per record, so that a record's reading and writing are described once.
//
// A record opts in with a static `json_fields()` returning a tuple of
// `json::field("key", &Record::member)` in declaration (and writing) order, and
// optionally a static constexpr `json_rules` (see `Rules`), or through a
// `RecordTraits` specialisation. Enumerations opt in
// with an ADL-visible `json_names(E)` returning their texts by value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/error.hpp"

namespace norvale::json {

struct Member;

// One parsed value. Every value and key remembers how far into the text the
// parser had read when it was complete, for error positions.
struct Value {
    enum class Kind : std::uint8_t { null, boolean, unsigned_integer, negative_integer, number, string, array, object };

    Kind kind = Kind::null;
    std::size_t offset = 0;
    bool boolean = false;
    std::uint64_t unsigned_value = 0;  // unsigned_integer
    std::int64_t negative_value = 0;   // negative_integer (and "-0")
    double number = 0;                 // number: a fraction, an exponent or beyond 64 bits
    std::string text;                  // string: the value; number: the text as written
    std::vector<Value> items;          // array
    std::vector<Member> members;       // object, in document order, duplicates kept
};

struct Member {
    std::string key;
    std::size_t offset = 0;
    Value value;
};

// How deep objects and arrays may nest: 256 levels in the settings' records,
// 128 in the documents the shell reads (the branding document, the update
// manifest, the announcement feed and the overlay's state lines).
inline constexpr std::size_t default_max_depth = 256;
inline constexpr std::size_t shell_max_depth = 128;

// Parses a whole document: a byte-order mark, malformed JSON (nlohmann's rules:
// UTF-8 checked, no comments), anything but white space after the value and
// nesting deeper than `max_depth` levels are errors.
Result<Value> parse(std::string_view text, std::size_t max_depth = default_max_depth);

// What a record does with its keys.
enum class Positional : std::uint8_t {
    none,    // only the object form is read
    prefix,  // an array gives the fields in order; missing trailing ones are absent, unless required
    exact,   // an array must give every field
};
struct Rules {
    std::string_view name = "record";  // used in the length error of the array form
    bool absent_allowed = true;        // false: a missing key is an error naming it
    bool unknown_allowed = true;       // false: a key of no field is an error naming it and the fields
    Positional positional = Positional::none;
};

template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
    bool required = false;  // missing is an error even where the record allows absent keys
};
template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}
// A key the record cannot do without; the first missing one in field order
// is the error. A `std::optional` member reads `null` as absent.
template <class R, class T>
constexpr Field<R, T> required_field(std::string_view key, T R::*member) {
    return {key, member, true};
}

// The field list and rules of a record type that cannot carry them itself
// (a wire record of another module): specialise with a static `fields()` and
// optionally a static constexpr `Rules rules`.
template <class R>
struct RecordTraits;

template <class R>
concept Record = requires { R::json_fields(); } || requires { RecordTraits<R>::fields(); };

template <Record R>
auto fields_of() {
    if constexpr (requires { R::json_fields(); }) {
        return R::json_fields();
    } else {
        return RecordTraits<R>::fields();
    }
}

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E e) { json_names(e); };

template <class R>
constexpr Rules rules_of() {
    if constexpr (requires { R::json_rules; }) {
        return R::json_rules;
    } else if constexpr (requires { RecordTraits<R>::rules; }) {
        return RecordTraits<R>::rules;
    } else {
        return Rules{};
    }
}

// Which keys of a record the document gave; the caller fills the others.
class Presence {
public:
    Presence() = default;
    Presence(std::vector<std::string_view> keys, std::vector<bool> present)
        : keys_(std::move(keys)), present_(std::move(present)) {}
    bool has(std::string_view key) const;

private:
    std::vector<std::string_view> keys_;
    std::vector<bool> present_;
};

template <class R>
struct Parsed {
    R value;
    Presence present;
};

// Calls f(index, field) for each field of a `json_fields()` tuple, in order.
template <class Fields, class F>
constexpr void for_each_field(const Fields& fields, F&& f) {
    std::apply(
        [&](const auto&... each) {
            std::size_t i = 0;
            (f(i++, each), ...);
        },
        fields);
}

namespace detail {

// The place in the document being decoded: its value, its path for error
// texts and the document text for line and column.
class Cursor {
public:
    Cursor(const Value& value, std::string_view text) : value_(value), text_(text) {}
    Cursor(const Value& value, const Cursor& parent, std::string_view key)
        : value_(value), text_(parent.text_), parent_(&parent), key_(key) {}
    Cursor(const Value& value, const Cursor& parent, std::size_t index)
        : value_(value), text_(parent.text_), parent_(&parent), index_(index), is_index_(true) {}

    const Value& value() const { return value_; }
    // "devices[2].tint: <problem> near line 4, column 14" (where the parser
    // had read to when the value was complete)
    Error error(std::string_view problem, std::size_t offset) const;
    Error error(std::string_view problem) const { return error(problem, value_.offset); }
    Error type_error(std::string_view expected) const;

private:
    void append_path(std::string& out) const;

    const Value& value_;
    std::string_view text_;
    const Cursor* parent_ = nullptr;
    std::string_view key_;
    std::size_t index_ = 0;
    bool is_index_ = false;
};

Result<std::uint64_t> decode_unsigned(const Cursor& c, std::uint64_t max);
Result<float> decode_f32(const Cursor& c);
Result<std::size_t> decode_name(const Cursor& c, std::span<const std::string_view> names);
// "`a` or `b` or `c`": the texts an error says were expected.
std::string alternatives(std::span<const std::string_view> names);

template <class T>
Result<void> decode(const Cursor& c, T& out);

template <class R>
std::vector<std::string_view> keys_of() {
    std::vector<std::string_view> keys;
    for_each_field(fields_of<R>(), [&](std::size_t, const auto& f) { keys.push_back(f.key); });
    return keys;
}

// Decodes one object member into the field of its key; `known` says whether
// some field has that key.
template <Record R, class Fields>
Result<void> decode_member(const Cursor& c, const Member& m, const Fields& fields, R& out, std::vector<bool>& present,
                           bool& known) {
    Result<void> result;
    for_each_field(fields, [&](std::size_t i, const auto& f) {
        if (f.key != m.key || !result) return;
        known = true;
        if (present[i]) {
            result = std::unexpected(c.error("duplicate field `" + m.key + "`", m.offset));
            return;
        }
        present[i] = true;
        result = decode(Cursor(m.value, c, f.key), out.*f.member);
    });
    return result;
}

// The first field the record's rules require that the object left out.
template <Record R>
Result<void> check_required_fields(const Cursor& c, const std::vector<bool>& present) {
    constexpr Rules rules = rules_of<R>();
    const bool every_key_required = !rules.absent_allowed;
    std::string_view missing;
    for_each_field(fields_of<R>(), [&](std::size_t i, const auto& f) {
        if (missing.empty() && !present[i] && (every_key_required || f.required)) missing = f.key;
    });
    if (!missing.empty()) return std::unexpected(c.error("missing field `" + std::string(missing) + "`"));
    return {};
}

template <Record R>
Result<void> decode_object(const Cursor& c, R& out, std::vector<bool>& present) {
    constexpr Rules rules = rules_of<R>();
    const auto fields = fields_of<R>();
    for (const Member& m : c.value().members) {
        bool known = false;
        if (auto result = decode_member(c, m, fields, out, present, known); !result) return result;
        if (!known && !rules.unknown_allowed) {
            return std::unexpected(
                c.error("unknown field `" + m.key + "`, expected " + alternatives(keys_of<R>()), m.offset));
        }
        // Otherwise a key of no field is skipped; the parser has checked its value's form.
    }
    return check_required_fields<R>(c, present);
}

// A record written as an array of its fields in order; `positional` says
// whether trailing fields may be left out.
template <Record R>
Result<void> decode_positional(const Cursor& c, R& out, std::vector<bool>& present) {
    constexpr Rules rules = rules_of<R>();
    const auto fields = fields_of<R>();
    constexpr std::size_t count = std::tuple_size_v<decltype(fields)>;
    const Value& v = c.value();
    if (v.items.size() > count) {
        return std::unexpected(c.error("invalid length " + std::to_string(v.items.size()) + ", expected " +
                                       std::string(rules.name) + " with " + std::to_string(count) + " elements"));
    }
    if (rules.positional == Positional::exact && v.items.size() < count) {
        return std::unexpected(c.error("invalid length " + std::to_string(v.items.size()) + ", expected struct " +
                                       std::string(rules.name) + " with " + std::to_string(count) + " elements"));
    }
    // A required field may be left out only by the object form.
    const bool every_key_required = !rules.absent_allowed;
    bool required_left_out = false;
    for_each_field(fields, [&](std::size_t i, const auto& f) {
        required_left_out |= i >= v.items.size() && (f.required || every_key_required);
    });
    if (required_left_out) {
        return std::unexpected(c.error("invalid length " + std::to_string(v.items.size()) + ", expected struct " +
                                       std::string(rules.name) + " with " + std::to_string(count) + " elements"));
    }
    Result<void> result;
    for_each_field(fields, [&](std::size_t i, const auto& f) {
        if (i >= v.items.size() || !result) return;
        present[i] = true;
        result = decode(Cursor(v.items[i], c, i), out.*f.member);
    });
    return result;
}

template <Record R>
Result<void> decode_record(const Cursor& c, R& out, std::vector<bool>& present) {
    constexpr Rules rules = rules_of<R>();
    present.assign(std::tuple_size_v<decltype(fields_of<R>())>, false);
    const Value& v = c.value();
    if (v.kind == Value::Kind::object) return decode_object(c, out, present);
    if (v.kind == Value::Kind::array && rules.positional != Positional::none) return decode_positional(c, out, present);
    return std::unexpected(c.type_error(rules.positional == Positional::none ? "an object" : "an object or an array"));
}

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};

// The values that are one JSON token: booleans, strings, numbers and named enums.
template <class T>
Result<void> decode_scalar(const Cursor& c, T& out) {
    const Value& v = c.value();
    if constexpr (std::is_same_v<T, bool>) {
        if (v.kind != Value::Kind::boolean) return std::unexpected(c.type_error("a boolean"));
        out = v.boolean;
    } else if constexpr (std::is_same_v<T, std::string>) {
        if (v.kind != Value::Kind::string) return std::unexpected(c.type_error("a string"));
        out = v.text;
    } else if constexpr (std::is_same_v<T, float>) {
        auto r = decode_f32(c);
        if (!r) return std::unexpected(std::move(r.error()));
        out = *r;
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        auto r = decode_unsigned(c, std::numeric_limits<T>::max());
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(*r);
    } else if constexpr (NamedEnum<T>) {
        const auto names = json_names(T{});
        auto r = decode_name(c, names);
        if (!r) return std::unexpected(std::move(r.error()));
        out = static_cast<T>(*r);
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
    return {};
}

// A list is replaced only once every element has decoded.
template <class T>
Result<void> decode_list(const Cursor& c, T& out) {
    const Value& v = c.value();
    if (v.kind != Value::Kind::array) return std::unexpected(c.type_error("an array"));
    T list;
    list.reserve(v.items.size());
    for (std::size_t i = 0; i < v.items.size(); ++i) {
        typename T::value_type item{};
        if (auto r = decode(Cursor(v.items[i], c, i), item); !r) return r;
        list.push_back(std::move(item));
    }
    out = std::move(list);
    return {};
}

template <class T>
Result<void> decode(const Cursor& c, T& out) {
    if constexpr (is_optional<T>::value) {
        if (c.value().kind == Value::Kind::null) {
            out.reset();
            return {};
        }
        return decode(c, out.emplace());
    } else if constexpr (is_vector<T>::value) {
        return decode_list(c, out);
    } else if constexpr (Record<T>) {
        T record{};
        std::vector<bool> present;
        if (auto r = decode_record(c, record, present); !r) return r;
        out = std::move(record);
        return {};
    } else {
        return decode_scalar(c, out);
    }
}

// The pretty writer: two blanks per level, one member or element per line.
class Writer {
public:
    void null() { out_ += "null"; }
    void boolean(bool v) { out_ += v ? "true" : "false"; }
    void unsigned_integer(std::uint64_t v) { out_ += std::to_string(v); }
    void f32(float v);
    void string(std::string_view v);
    void begin_object() { open('{'); }
    void key(std::string_view k);
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void element();
    void end_array() { close(']'); }
    std::string take() { return std::move(out_); }

private:
    void open(char bracket);
    void close(char bracket);
    void new_line();

    std::string out_;
    std::vector<bool> has_items_;  // one per open object or array
};

template <class T>
void encode(Writer& w, const T& v) {
    if constexpr (std::is_same_v<T, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<T, std::string>) {
        w.string(v);
    } else if constexpr (std::is_same_v<T, float>) {
        w.f32(v);
    } else if constexpr (std::is_integral_v<T> && std::is_unsigned_v<T>) {
        w.unsigned_integer(v);
    } else if constexpr (NamedEnum<T>) {
        w.string(json_names(T{})[static_cast<std::size_t>(v)]);
    } else if constexpr (is_optional<T>::value) {
        if (v) {
            encode(w, *v);
        } else {
            w.null();
        }
    } else if constexpr (is_vector<T>::value) {
        w.begin_array();
        for (const auto& item : v) {
            w.element();
            encode(w, item);
        }
        w.end_array();
    } else if constexpr (Record<T>) {
        w.begin_object();
        for_each_field(fields_of<T>(), [&](std::size_t, const auto& f) {
            w.key(f.key);
            encode(w, v.*f.member);
        });
        w.end_object();
    } else {
        static_assert(sizeof(T) == 0, "no JSON form for this type");
    }
}

}  // namespace detail

// Reads a whole document as T (a record, a list, a text, ...): all or nothing.
// Keys a record does not know are skipped (unless its rules refuse them);
// absent keys keep the value that the record's default member initialisers give.
template <class T>
Result<T> read(std::string_view text, std::size_t max_depth = default_max_depth) {
    auto doc = parse(text, max_depth);
    if (!doc) return std::unexpected(std::move(doc.error()));
    T out{};
    if (auto r = detail::decode(detail::Cursor(*doc, text), out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

// Reads a whole document as a record and reports which of its keys were given,
// so that the caller can apply defaults that are not constant.
template <Record R>
Result<Parsed<R>> read_with_presence(std::string_view text) {
    auto doc = parse(text);
    if (!doc) return std::unexpected(std::move(doc.error()));
    Parsed<R> out{};
    std::vector<bool> present;
    if (auto r = detail::decode_record(detail::Cursor(*doc, text), out.value, present); !r) {
        return std::unexpected(std::move(r.error()));
    }
    out.present = Presence(detail::keys_of<R>(), std::move(present));
    return out;
}

// Decodes one already parsed value (for readers that embed a record in a
// document of their own). `text` is the document, for error positions.
template <class T>
Result<T> decode_value(const Value& value, std::string_view text) {
    T out{};
    if (auto r = detail::decode(detail::Cursor(value, text), out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

// Writes `value` pretty-printed: keys in declaration order, two blanks per
// level, no line break after the last bracket. Texts are escaped as JSON
// requires (control characters as \b \t \n \f \r or \u00xx, everything else
// as UTF-8; ill-formed UTF-8 is written as U+FFFD so the file stays readable);
// f32 in its shortest round-trip form with a fraction or an exponent.
template <class T>
std::string write(const T& value) {
    detail::Writer w;
    detail::encode(w, value);
    return w.take();
}

}  // namespace norvale::json
