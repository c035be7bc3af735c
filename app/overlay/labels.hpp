// The texts of one file copy as the overlay, the viewer's transfer card and
// the main window show it: which file, which way, and how far.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace norvale::overlay {

struct CopyLabels {
    std::string file;       // the last part of the file being copied, else of the copy's name
    std::string direction;  // which way it goes, translated, with the copy's name when that is not `file`
};

// Only "/" separates the parts of `current` or `name`: a backslash is part of
// a Linux file name.
CopyLabels copy_item_labels(bool outgoing, std::string_view name, std::string_view current);

// "%<percent>  ·  <done> / <total>", sizes in decimal units: one decimal of
// MB below 1,000,000,000 bytes, two of GB from there on. Not translated.
std::string copy_progress_text(std::uint64_t done, std::uint64_t total);

// The fraction of the copy done, for its progress bar.
float copy_fraction(std::uint64_t done, std::uint64_t total);

}  // namespace norvale::overlay
