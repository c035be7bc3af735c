// A window's fonts by script: a regular and a bold system font for all text,
// the family "bold" for headings, a symbol font as every family's last
// fall-back, and for Arabic and Cyrillic languages a font that covers the
// script. Only files that exist are used; the toolkit's own font stands in
// for whatever is missing.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel-cizici/arayuz/fonts.hpp"
#include "qel-cizici/kopru/uygulama.hpp"

namespace qel_cizici {
class UiContext;
}

namespace norvale::kit {

inline constexpr std::string_view proportional_family = "proportional";
inline constexpr std::string_view monospace_family = "monospace";
inline constexpr std::string_view bold_family = "bold";

// A font file's bytes, or nothing when it cannot be read.
using FontFileReader = qel_cizici::FontFileReader;

// What the definitions are built from: the two variables naming a font pair
// (each nothing when unset or not UTF-8), the reader of font files and the
// script family of the current language ("latin", "kiril" or "arap").
struct FontSources {
    std::optional<std::string> regular_variable;  // NORVALE_YAZITIPI
    std::optional<std::string> bold_variable;     // NORVALE_YAZITIPI_KALIN
    FontFileReader read;
    std::string_view script_family;
};

// The toolkit's own definitions: the proportional and the monospace family,
// both empty, so that the toolkit's built-in font draws them.
qel_cizici::FontDefinitions toolkit_font_definitions();

// The window's definitions, from the toolkit's own: the first pair whose two
// files read ("sys", "sys-bold" at the front of the proportional family),
// "bold", the renderer library's symbol font "qel-simge"
// (`simge_yazitipi_ekle`) and the script's "qel-metin-yedek".
qel_cizici::FontDefinitions font_definitions(const FontSources& sources);

// The script whose glyphs the atlas holds, for a script family's name.
qel_cizici::ScriptFamily script_of(std::string_view script_family);

// A font file's whole bytes when it is a regular file of at most
// `max_font_file_bytes`; a pipe or a device would never end a read.
std::optional<std::vector<std::uint8_t>> read_font_file(const std::string& path);
inline constexpr std::uint64_t max_font_file_bytes = 32ULL << 20;

// Sets `context`'s fonts from the environment, the machine's font files and
// the current language's script.
void yazitiplerini_kur(qel_cizici::UiContext& context);

}  // namespace norvale::kit
