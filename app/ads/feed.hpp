// The announcement feed document: whether announcements are shown, how long
// each stays, and the announcements with their picture and link addresses.
// Read strictly: keys in any order, unknown keys skipped, a repeated key, a
// `null`, a fraction or a sign where an unsigned integer goes, or anything
// but white space after the value is an error. Each record may also be an
// array of its values in field order, trailing optional ones left out.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace norvale::ads {

struct FeedAd {
    std::uint64_t id = 0;  // names the picture, takes part in change detection
    std::string baslik;    // the title, shown as hover text; may be absent
    std::string resim;     // the picture's address
    std::string link;      // opened on a click

    static constexpr json::Rules json_rules{.name = "FeedAd", .positional = json::Positional::prefix};
    static auto json_fields() {
        return std::tuple{json::required_field("id", &FeedAd::id), json::field("baslik", &FeedAd::baslik),
                          json::required_field("resim", &FeedAd::resim), json::required_field("link", &FeedAd::link)};
    }
};

struct Feed {
    bool aktif = false;
    std::uint64_t donus_saniye = 0;  // seconds per announcement
    std::vector<FeedAd> reklamlar;

    static constexpr json::Rules json_rules{.name = "Feed", .positional = json::Positional::prefix};
    static auto json_fields() {
        return std::tuple{json::required_field("aktif", &Feed::aktif), json::field("donus_saniye", &Feed::donus_saniye),
                          json::field("reklamlar", &Feed::reklamlar)};
    }
};

// The whole document as one `Feed`; errors name the key, line and column.
Result<Feed> read_feed(std::string_view text);

}  // namespace norvale::ads
