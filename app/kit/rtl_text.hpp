// Right-to-left text as the windows draw it. The toolkit lays glyphs out left
// to right one code point at a time and knows no Arabic joining, so a text
// holding a right-to-left letter is shaped here first (each Arabic letter in
// the form its neighbours call for, lam-alef as one ligature), then reversed
// code point by code point with paired brackets mirrored. The translations
// already hold their left-to-right runs (digits, Latin words) reversed
// (`dil::gorsel_sira`, `dil::bicimle`), so the reversal here puts those back in
// reading order. Every other text is drawn as it is. A wrapped text is cut
// into lines in logical order first, each line then made ready on its own.
#pragma once

#include <string>
#include <string_view>

namespace norvale::kit {

// `line` ready to be drawn left to right: shaped and reversed when it holds
// a right-to-left letter, else unchanged.
std::string display_order(std::string_view line);

// The Arabic letters of `text` in their joined presentation forms, in
// logical order; letters of no joining script are left as they are.
std::u32string shape_arabic(std::u32string_view text);

}  // namespace norvale::kit
