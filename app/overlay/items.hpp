// The overlay's file copies: the `items` value of an overlay state line read
// into `Item` records. The overlay window's line reader parses each line with
// the shell's nesting limit (`json::shell_max_depth`) and hands the value of
// `items` here; an error makes the whole line unreadable, and the reader then
// drops it silently and keeps showing the last state it read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace norvale::overlay {

// One file copy in progress. The line's writer always gives an object; an
// array of the five values in field order is read too.
struct Item {
    bool outgoing = false;    // true when the file leaves this computer
    std::string name;         // what the overlay shows for the copy
    std::string current;      // the file being copied now
    std::uint64_t done = 0;   // copied so far, in the writer's unit
    std::uint64_t total = 0;  // to copy in all, in the same unit
    bool operator==(const Item&) const = default;
    static auto json_fields() {
        return std::tuple{json::field("outgoing", &Item::outgoing), json::field("name", &Item::name),
                          json::field("current", &Item::current), json::field("done", &Item::done),
                          json::field("total", &Item::total)};
    }
    // Every key is required, checked in field order; a repeated key is an error.
    static constexpr json::Rules json_rules{
        .name = "Item", .absent_allowed = false, .positional = json::Positional::exact};
};

// The items of `items` (the value of that key in the parsed `line`) in the
// line's order, or the first error: anything but an array, an element that is
// neither an object nor an array of exactly five values, a missing, repeated
// or ill-typed key (null is none of the types), a count with a fraction or an
// exponent, negative or beyond 64 bits.
Result<std::vector<Item>> items_from_json(const json::Value& items, std::string_view line);

}  // namespace norvale::overlay
