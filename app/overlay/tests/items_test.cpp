// The overlay's item reading over the values an `items` key can hold: what is
// read, and every form that makes the line unreadable.
#include "app/overlay/items.hpp"

#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norvale::overlay {
namespace {

using ::testing::HasSubstr;

// `items` is the value of that key, given here as the whole text parsed.
Result<std::vector<Item>> read_items(std::string_view items) {
    auto value = json::parse(items, json::shell_max_depth);
    if (!value) return std::unexpected(std::move(value.error()));
    return items_from_json(*value, items);
}

constexpr std::string_view item = R"("outgoing": true, "name": "Belgeler", "current": "a.txt")";

TEST(OverlayItems, ReadableValues) {
    const Item belgeler{.outgoing = true, .name = "Belgeler", .current = "a.txt", .done = 5, .total = 9};
    struct Case {
        std::string text;
        std::vector<Item> items;
    };
    for (
        const Case& c : {
            Case{" [ ] ", {}},
            Case{"[{" + std::string(item) + R"(, "done": 5, "total": 9}])", {belgeler}},
            Case{R"([{"total": 9, "current": "a.txt", "done": 5, "name": "Belgeler", "outgoing": true}])", {belgeler}},
            Case{"[{" + std::string(item) + R"(, "done": 5, "total": 9, "Done": [{"x": null}]}])", {belgeler}},
            Case{
                R"([[false, "b\u00fc", "c", 0, 0], {"outgoing": false, "name": "", "current": "", "done": 18446744073709551615, "total": 1}])",
                {Item{.outgoing = false, .name = "bü", .current = "c", .done = 0, .total = 0},
                 Item{.outgoing = false, .name = "", .current = "", .done = UINT64_MAX, .total = 1}}},
        }) {
        const auto items = read_items(c.text);
        ASSERT_TRUE(items.has_value()) << c.text << ": " << items.error().full_text();
        EXPECT_EQ(*items, c.items) << c.text;
    }
}

TEST(OverlayItems, EveryFaultMakesTheWholeValueUnreadable) {
    const std::string five = "{" + std::string(item) + R"(, "done": 5, "total": 9})";
    const auto with_done = [](std::string_view done) {
        return "[{" + std::string(item) + R"(, "total": 9, "done": )" + std::string(done) + "}]";
    };
    struct Case {
        std::string text;
        std::string_view error;
    };
    for (const Case& c : {
             Case{"null", "invalid type: null, expected an array"},
             Case{"{}", "invalid type: an object, expected an array"},
             Case{"[1]", "[0]: invalid type: a number, expected an object or an array"},
             Case{"[" + five + ", null]", "[1]: invalid type: null"},
             Case{"[" + five + ",]", "parse error"},
             Case{"[" + five, "parse error"},
             Case{"[" + five + R"(, {"outgoing": true, "name": "x", "current": "y", "total": 1}])",
                  "[1]: missing field `done`"},
             Case{R"([{"outgoing": true, "current": "y", "done": 1}])", "missing field `name`"},
             Case{with_done("-1"), "done: integer out of range"},
             Case{with_done("1.5"), "done: fraction or exponent"},
             Case{with_done("1e3"), "done: fraction or exponent"},
             Case{with_done("null"), "done: invalid type: null"},
             Case{with_done("18446744073709551616"), "done: integer out of range"},
             Case{R"([{"outgoing": 1, "name": "x", "current": "y", "done": 1, "total": 1}])",
                  "outgoing: invalid type: a number, expected a boolean"},
             Case{R"([{"outgoing": "true", "name": "x", "current": "y", "done": 1, "total": 1}])",
                  "outgoing: invalid type: a string"},
             Case{R"([{"name": "x", "outgoing": true, "name": "x", "current": "y", "done": 1, "total": 1}])",
                  "[0]: duplicate field `name`"},
             Case{R"([[false, "a", "b", 0]])", "[0]: invalid length 4"},
             Case{R"([[false, "a", "b", 0, 0, 0]])", "[0]: invalid length 6"},
             Case{R"([[false, "a", "b", 0, null]])", "[0][4]: invalid type: null"},
         }) {
        const auto items = read_items(c.text);
        ASSERT_FALSE(items.has_value()) << c.text;
        EXPECT_THAT(items.error().full_text(), HasSubstr(c.error)) << c.text;
    }
}

}  // namespace
}  // namespace norvale::overlay
