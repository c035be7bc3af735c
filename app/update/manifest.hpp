// The update manifest `surum.json`: the version the server offers and one
// entry per package file, read strictly (unknown keys skipped; a missing or
// repeated key or a wrong type is an error naming it, with its line and
// column; only white space after the object).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "base/error.hpp"
#include "base/json.hpp"

namespace norvale::update {

// One package file; its field list is how every reader takes it.
struct Dosya {
    std::string ad;           // the file name, also the last segment of its address
    std::uint64_t boyut = 0;  // bytes
    std::string sha256;       // 64 hexadecimal digits, either case

    static constexpr json::Rules json_rules{.name = "Dosya", .absent_allowed = false};
    static auto json_fields() {
        return std::tuple{json::field("ad", &Dosya::ad), json::field("boyut", &Dosya::boyut),
                          json::field("sha256", &Dosya::sha256)};
    }
};

struct Surum {
    std::string surum;
    std::vector<Dosya> dosyalar;

    static constexpr json::Rules json_rules{.name = "Surum", .absent_allowed = false};
    static auto json_fields() {
        return std::tuple{json::field("surum", &Surum::surum), json::field("dosyalar", &Surum::dosyalar)};
    }
};

// The `surum` text alone, exactly as written; everything else in the object,
// `dosyalar` included, may be missing.
Result<std::string> read_offered_version(std::string_view body);

// The whole manifest; `surum` and `dosyalar` are both required.
Result<Surum> read_manifest(std::string_view body);

}  // namespace norvale::update
