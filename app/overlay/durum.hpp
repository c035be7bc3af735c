// The overlay's state line: the whole state the overlay shows, written by the
// main process to the overlay's standard input as one JSON object per line,
// and read back by the overlay. Written always in one form (keys in field
// order, no blanks); read leniently (any key order, blanks, unknown keys, the
// array form), but a line with any fault is refused whole, so the overlay
// keeps showing the last state it read.
#pragma once

#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "app/overlay/items.hpp"
#include "base/error.hpp"
#include "base/json.hpp"

namespace norvale::overlay {

struct Durum {
    std::vector<Item> items;  // the copies, in the writer's order of copy keys
    bool ses = false;         // a session carries this computer's sound
    bool mikrofon = false;    // a session has its microphone channel open
    bool operator==(const Durum&) const = default;
    static auto json_fields() {
        return std::tuple{json::field("items", &Durum::items), json::field("ses", &Durum::ses),
                          json::field("mikrofon", &Durum::mikrofon)};
    }
    // Every key may be missing: no items, no sound, no microphone.
    static constexpr json::Rules json_rules{.name = "Durum", .positional = json::Positional::prefix};
};

// Appends `text` as a JSON string: quote, backslash and the C0 controls
// escaped (\b \t \n \f \r by name, the others as \u00XX), every other byte as
// it is. Bytes that are not UTF-8 (a file name on Linux may hold any) become
// U+FFFD first: the reader refuses a line that is not UTF-8 and would end.
void write_json_string(std::string& out, std::string_view text);

// `durum` as one line, its line feed included.
std::string durum_line(const Durum& durum);

// The state in `line` (taken without its line feed; one carriage return
// before it is dropped here), or why the line is refused: not JSON, anything
// after the object, a repeated key, an item missing a key, a value of the
// wrong type, a count beyond 64 bits.
Result<Durum> durum_from_line(std::string_view line);

}  // namespace norvale::overlay
