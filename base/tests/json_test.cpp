#include "base/json.hpp"

#include <array>
#include <cmath>
#include <limits>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norvale::json {
namespace {

using ::testing::HasSubstr;

enum class Colour : std::uint8_t { red, green };
constexpr std::array<std::string_view, 2> json_names(Colour) { return {"Red", "Green"}; }

struct Inner {
    bool a = false;
    bool b = false;
    static auto json_fields() { return std::tuple{field("a", &Inner::a), field("b", &Inner::b)}; }
    static constexpr Rules json_rules{.name = "Inner", .absent_allowed = false, .positional = Positional::exact};
};

struct Outer {
    std::string name = "default";
    std::uint16_t port = 7;
    std::uint8_t small = 0;
    std::uint64_t big = 0;
    float level = 1.0F;
    Colour colour = Colour::red;
    std::vector<std::string> tags;
    Inner inner;
    std::vector<Inner> list;
    static auto json_fields() {
        return std::tuple{field("name", &Outer::name), field("port", &Outer::port),   field("small", &Outer::small),
                          field("big", &Outer::big),   field("level", &Outer::level), field("colour", &Outer::colour),
                          field("tags", &Outer::tags), field("inner", &Outer::inner), field("list", &Outer::list)};
    }
    static constexpr Rules json_rules{.name = "Outer", .absent_allowed = true, .positional = Positional::prefix};
};

TEST(JsonRead, WholeDocumentIsRejectedOnAnyFault) {
    struct Case {
        std::string_view text;
        std::string_view message;
    };
    for (const auto& c : {
             Case{"", "parse error"},
             Case{"  \n ", "parse error"},
             Case{"\xEF\xBB\xBF{}", "byte-order mark"},
             Case{"{} x", "parse error"},
             Case{"{}{}", "parse error"},
             Case{R"({"name": "a", "name": "a"})", "duplicate field `name`"},
             Case{R"({"name": null})", "name: invalid type: null, expected a string"},
             Case{R"({"port": "7"})", "port: invalid type: a string"},
             Case{R"({"port": 65536})", "port: integer out of range 0..65535"},
             Case{R"({"port": -1})", "integer out of range"},
             Case{R"({"port": 7.0})", "port: fraction or exponent in an integer"},
             Case{R"({"port": 7e0})", "fraction or exponent"},
             Case{R"({"big": 18446744073709551616})", "big: integer out of range"},
             Case{R"({"small": 256})", "small: integer out of range 0..255"},
             Case{R"({"level": true})", "level: invalid type: a boolean, expected a number"},
             Case{R"({"colour": "Blue"})", "colour: unknown variant `Blue`, expected `Red` or `Green`"},
             Case{R"({"tags": ["a", 1]})", "tags[1]: invalid type"},
             Case{R"({"inner": {"a": true}})", "inner: missing field `b`"},
             Case{R"({"inner": [true]})", "inner: invalid length 1, expected struct Inner with 2 elements"},
             Case{R"({"inner": [true, false, true]})", "inner: invalid length 3"},
             Case{R"({"list": [{"a": true, "b": true, "a": false}]})", "list[0]: duplicate field `a`"},
             Case{R"({"x": [1, }, "name": "a"})", "parse error"},  // an unknown value must be well-formed
             Case{R"({"name": "\ud800"})", "parse error"},         // a lone surrogate
             Case{"{\"name\": \"\xC3\x28\"}", "parse error"},      // ill-formed UTF-8
             Case{R"(["a", 1, 2, 3, 1.0, "Red", [], [true, true], [], 5])", "invalid length 10, expected Outer"},
             Case{"7", "invalid type: a number, expected an object or an array"},
         }) {
        const auto r = read<Outer>(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_THAT(r.error().full_text(), HasSubstr(c.message)) << c.text;
    }
}

TEST(JsonRead, ErrorsNameTheKeyAndItsLineAndColumn) {
    const auto r = read<Outer>("{\n  \"list\": [\n    {\"a\": true, \"b\": 3}\n  ]\n}");
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().full_text(), "list[0].b: invalid type: a number, expected a boolean near line 3, column 24");
}

TEST(JsonRead, UnknownKeysAreSkippedAndAbsentKeysReported) {
    const auto r = read_with_presence<Outer>(
        R"({"Name": 1, "extra": {"deep": [1, {"x": null, "x": 2}]}, "port": 0, "level": 2, "big": 18446744073709551615})");
    ASSERT_TRUE(r.has_value()) << r.error().full_text();
    EXPECT_EQ(r->value.name, "default");  // keys match letter case exactly
    EXPECT_EQ(r->value.port, 0);
    EXPECT_EQ(r->value.level, 2.0F);
    EXPECT_EQ(r->value.big, std::numeric_limits<std::uint64_t>::max());
    EXPECT_TRUE(r->present.has("port"));
    EXPECT_FALSE(r->present.has("name"));
    EXPECT_FALSE(r->present.has("extra"));
}

// A record that names every key it takes: optional values, unknown keys refused.
struct Closed {
    std::optional<std::string> name;
    std::optional<std::uint16_t> port;
    static auto json_fields() { return std::tuple{field("name", &Closed::name), field("port", &Closed::port)}; }
    static constexpr Rules json_rules{.name = "Closed", .unknown_allowed = false};
};

TEST(JsonRead, ClosedRecordRefusesUnknownKeysAndReadsNullAsAbsent) {
    struct Case {
        std::string_view text;
        std::string_view error;  // empty: read
    };
    for (const auto& c : {
             Case{"{\n  \"port\": 1,\n  \"Name\": 2}",
                  "unknown field `Name`, expected `name` or `port` near line 3, column 9"},
             Case{R"({"port": null, "port": 1})", "duplicate field `port` near line 1, column 22"},
             Case{R"({"port": 70000})", "port: integer out of range 0..65535 near line 1, column 16"},
             Case{R"({"name": 1})", "name: invalid type: a number, expected a string near line 1, column 12"},
             Case{R"({"name": null, "port": null})", ""},
         }) {
        const auto r = read<Closed>(c.text);
        EXPECT_EQ(r ? std::string() : r.error().full_text(), c.error) << c.text;
    }
    const auto given = read<Closed>(R"({"name": "", "port": 0})");
    ASSERT_TRUE(given.has_value());
    EXPECT_EQ(given->name, std::optional<std::string>(""));
    EXPECT_EQ(given->port, std::optional<std::uint16_t>(0));
    const auto nulls = read<Closed>(R"({"name": null})");
    ASSERT_TRUE(nulls.has_value());
    EXPECT_FALSE(nulls->name.has_value());
}

TEST(JsonRead, PositionalFormFillsLeadingFields) {
    const auto r = read_with_presence<Outer>(R"(["x", 9, 1, 2, 0.5, "Green", ["t"], [true, false]])");
    ASSERT_TRUE(r.has_value()) << r.error().full_text();
    EXPECT_EQ(r->value.name, "x");
    EXPECT_EQ(r->value.port, 9);
    EXPECT_EQ(r->value.level, 0.5F);
    EXPECT_EQ(r->value.colour, Colour::green);
    EXPECT_EQ(r->value.tags, std::vector<std::string>{"t"});
    EXPECT_TRUE(r->value.inner.a);
    EXPECT_TRUE(r->present.has("inner"));
    EXPECT_FALSE(r->present.has("list"));
    EXPECT_TRUE(read<Outer>("[]").has_value());
}

// A prefix array may leave out trailing fields, but never a required one.
struct Leading {
    bool on = false;
    std::uint64_t count = 0;
    static constexpr Rules json_rules{.name = "Leading", .positional = Positional::prefix};
    static auto json_fields() {
        return std::tuple{required_field("on", &Leading::on), field("count", &Leading::count)};
    }
};

TEST(JsonRead, PositionalPrefixStillNeedsItsRequiredFields) {
    EXPECT_TRUE(read<Leading>("[true]").has_value());
    const auto empty = read<Leading>("[]");
    ASSERT_FALSE(empty.has_value());
    EXPECT_THAT(empty.error().full_text(), HasSubstr("invalid length 0, expected struct Leading with 2 elements"));
    EXPECT_FALSE(read<Leading>("[true, 1, 2]").has_value());
}

TEST(JsonRead, FloatsRoundOnceToTheNearestF32) {
    // 1.00000005960464477539062500000001 lies just above the midpoint between
    // 1 and the next f32; through a double it would round to the midpoint
    // and then to even (1.0).
    const auto r = read<Outer>(R"({"level": 1.00000005960464477539062500000001})");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->level, std::nextafter(1.0F, 2.0F));
    EXPECT_EQ(read<Outer>(R"({"level": -3})")->level, -3.0F);
    EXPECT_EQ(read<Outer>(R"({"level": 1e39})")->level, std::numeric_limits<float>::infinity());
    EXPECT_FALSE(read<Outer>(R"({"level": 1e400})").has_value());  // beyond a double
}

TEST(JsonRead, DeepNestingIsRefused) {
    const std::string deep = "{\"x\": " + std::string(300, '[') + std::string(300, ']') + "}";
    const auto r = read<Outer>(deep);
    ASSERT_FALSE(r.has_value());
    EXPECT_THAT(r.error().full_text(), HasSubstr("nesting deeper than 256"));

    const auto nested = [](std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    EXPECT_TRUE(parse(nested(shell_max_depth), shell_max_depth).has_value());
    const auto deeper = parse(nested(shell_max_depth + 1), shell_max_depth);
    ASSERT_FALSE(deeper.has_value());
    EXPECT_THAT(deeper.error().full_text(), HasSubstr("nesting deeper than 128"));
}

// A record whose keys are partly required and partly optional, one of them
// taking null for absent.
struct Sparse {
    std::string first;
    std::optional<std::string> maybe;
    std::string second;
    std::string plain = "default";
    static auto json_fields() {
        return std::tuple{required_field("first", &Sparse::first), field("maybe", &Sparse::maybe),
                          required_field("second", &Sparse::second), field("plain", &Sparse::plain)};
    }
};

TEST(JsonRead, RequiredKeysAreCheckedInFieldOrderAndNullStandsForAbsentOnlyInOptionals) {
    struct Case {
        std::string_view text;
        std::string_view error;  // empty: read
        std::optional<std::string> maybe;
    };
    for (const auto& c : {
             Case{R"({"second": "b", "first": "a"})", "", std::nullopt},
             Case{R"({"first": "a", "second": "b", "maybe": null})", "", std::nullopt},
             Case{R"({"first": "a", "second": "b", "maybe": "m"})", "", "m"},
             Case{R"({"plain": "p"})", "missing field `first` near line 1, column 15", std::nullopt},
             Case{R"({"first": "a"})", "missing field `second`", std::nullopt},
             Case{R"({"first": null, "second": "b"})", "first: invalid type: null, expected a string", std::nullopt},
             Case{R"({"first": "a", "second": "b", "plain": null})", "plain: invalid type: null", std::nullopt},
             Case{R"({"first": "a", "second": "b", "maybe": 1})", "maybe: invalid type: a number", std::nullopt},
         }) {
        const auto r = read<Sparse>(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().full_text();
            EXPECT_EQ(r->maybe, c.maybe) << c.text;
            EXPECT_EQ(r->plain, "default") << c.text;
        } else {
            ASSERT_FALSE(r.has_value()) << c.text;
            EXPECT_THAT(r.error().full_text(), HasSubstr(c.error)) << c.text;
        }
    }
    Sparse written{.first = "a", .maybe = std::nullopt, .second = "b"};
    EXPECT_THAT(write(written), HasSubstr("\"maybe\": null,"));
    written.maybe = "m";
    EXPECT_EQ(read<Sparse>(write(written))->maybe, "m");
}

TEST(JsonWrite, PrettyLayoutInDeclarationOrder) {
    Outer o;
    o.name = "a\"b\\c\b\t\n\f\r\x01\x1f\x7f ğ";
    o.tags = {"x", "y"};
    o.list = {Inner{true, false}};
    o.colour = Colour::green;
    EXPECT_EQ(write(o),
              "{\n"
              "  \"name\": \"a\\\"b\\\\c\\b\\t\\n\\f\\r\\u0001\\u001f\x7f ğ\",\n"
              "  \"port\": 7,\n"
              "  \"small\": 0,\n"
              "  \"big\": 0,\n"
              "  \"level\": 1.0,\n"
              "  \"colour\": \"Green\",\n"
              "  \"tags\": [\n"
              "    \"x\",\n"
              "    \"y\"\n"
              "  ],\n"
              "  \"inner\": {\n"
              "    \"a\": false,\n"
              "    \"b\": false\n"
              "  },\n"
              "  \"list\": [\n"
              "    {\n"
              "      \"a\": true,\n"
              "      \"b\": false\n"
              "    }\n"
              "  ]\n"
              "}");
    EXPECT_EQ(write(std::vector<Inner>{}), "[]");
    const auto back = read<Outer>(write(o));
    ASSERT_TRUE(back.has_value()) << back.error().full_text();
    EXPECT_EQ(back->name, o.name);
    EXPECT_TRUE(back->list.at(0).a);
}

TEST(JsonWrite, F32IsShortestRoundTrip) {
    struct Case {
        float value;
        std::string_view text;
    };
    for (const auto& c : {Case{1.0F, "1.0"}, Case{0.5F, "0.5"}, Case{0.1F, "0.1"}, Case{-2.0F, "-2.0"},
                          Case{1e20F, "1e20"}, Case{1e-7F, "1e-7"}, Case{16777216.0F, "16777216.0"},
                          Case{std::numeric_limits<float>::infinity(), "3.4028235e38"},
                          Case{std::numeric_limits<float>::quiet_NaN(), "0.0"}}) {
        Outer o;
        o.level = c.value;
        const std::string text = write(o);
        EXPECT_THAT(text, HasSubstr("\"level\": " + std::string(c.text) + ",\n")) << c.text;
        const auto back = read<Outer>(text);
        ASSERT_TRUE(back.has_value()) << c.text;
        if (std::isfinite(c.value)) {
            EXPECT_EQ(back->level, c.value) << c.text;
        }
    }
}

TEST(JsonWrite, IllFormedUtf8IsWrittenReadably) {
    Outer o;
    o.name = "a\xC3\x28z";
    const auto back = read<Outer>(write(o));
    ASSERT_TRUE(back.has_value()) << back.error().full_text();
    EXPECT_EQ(back->name, "a\xEF\xBF\xBD(z");
}

}  // namespace
}  // namespace norvale::json
