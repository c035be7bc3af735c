// Version texts as the update manifest and the program give them, and their
// order: up to three dot-, hyphen- or plus-separated decimal parts.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace norvale::update {

// `text` without Unicode white space at both ends and without every leading
// lower-case "v" after that ("  vv1.2 " is "1.2").
std::string_view bare_version(std::string_view text);

// The first three parts of the bare version split at every ".", "-" and
// "+", one to three numbers; a part that is empty, holds anything but the
// digits 0 to 9 or exceeds 64 bits reads as 0 ("" gives {0}, "1.x" {1, 0},
// "1.0.0-rc1" {1, 0, 0}).
std::vector<std::uint64_t> parse_version(std::string_view text);

// Whether `offered` is greater than `own`, both padded with zeros to three
// numbers and compared from the left; equal versions are not newer.
bool is_newer(std::string_view offered, std::string_view own);

}  // namespace norvale::update
