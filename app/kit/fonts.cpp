#include "app/kit/fonts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

using qel_cizici::FontData;
using qel_cizici::FontDefinitions;

struct FontPair {
    std::string regular;
    std::string bold;
    int regular_face = 0;
    int bold_face = 0;
};

// The machine's own UI fonts, tried in this order on every system: a path
// of another system simply does not exist here.
const std::array<FontPair, 3> built_in_pairs{{
    {"/System/Library/Fonts/HelveticaNeue.ttc", "/System/Library/Fonts/HelveticaNeue.ttc", 0, 1},
    {R"(C:\Windows\Fonts\segoeui.ttf)", R"(C:\Windows\Fonts\segoeuib.ttf)", 0, 0},
    {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 0, 0},
}};

constexpr std::array<std::string_view, 9> arabic_candidates{
    R"(C:\Windows\Fonts\tahoma.ttf)",
    R"(C:\Windows\Fonts\segoeui.ttf)",
    "/System/Library/Fonts/Supplemental/GeezaPro.ttc",
    "/Library/Fonts/GeezaPro.ttc",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/Library/Fonts/Arial Unicode.ttf",
    "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

constexpr std::array<std::string_view, 6> cyrillic_candidates{
    R"(C:\Windows\Fonts\segoeui.ttf)",
    R"(C:\Windows\Fonts\tahoma.ttf)",
    "/System/Library/Fonts/Supplemental/Arial Unicode.ttf",
    "/System/Library/Fonts/HelveticaNeue.ttc",
    "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
    "/usr/share/fonts/TTF/DejaVuSans.ttf",
};

std::span<const std::string_view> script_candidates(std::string_view script_family) {
    if (script_family == "arap") return arabic_candidates;
    if (script_family == "kiril") return cyrillic_candidates;
    return {};
}

std::vector<FontPair> candidate_pairs(const FontSources& sources) {
    std::vector<FontPair> pairs;
    if (sources.regular_variable && sources.bold_variable) {
        pairs.push_back({*sources.regular_variable, *sources.bold_variable, 0, 0});
    }
    pairs.insert(pairs.end(), built_in_pairs.begin(), built_in_pairs.end());
    return pairs;
}

// The first candidate that reads, as a face 0 font.
std::optional<FontData> first_readable(std::span<const std::string_view> candidates, const FontFileReader& read) {
    for (const std::string_view path : candidates) {
        if (auto bytes = read(std::string(path))) return FontData{std::move(*bytes), 0};
    }
    return std::nullopt;
}

// `name` as the last fall-back of every family that lacks it.
void append_to_every_family(FontDefinitions& definitions, const std::string& name) {
    for (auto& [family, fonts] : definitions.families) {
        if (std::find(fonts.begin(), fonts.end(), name) == fonts.end()) fonts.push_back(name);
    }
}

void add_system_pair(FontDefinitions& definitions, const FontSources& sources) {
    std::vector<std::string>& proportional = definitions.families[std::string(proportional_family)];
    for (const FontPair& pair : candidate_pairs(sources)) {
        auto regular = sources.read(pair.regular);
        if (!regular) continue;
        auto bold = sources.read(pair.bold);
        if (!bold) continue;
        definitions.font_data["sys"] = {std::move(*regular), pair.regular_face};
        definitions.font_data["sys-bold"] = {std::move(*bold), pair.bold_face};
        proportional.insert(proportional.begin(), "sys");
        std::vector<std::string> bold_fonts{"sys-bold"};
        bold_fonts.insert(bold_fonts.end(), proportional.begin(), proportional.end());
        definitions.families[std::string(bold_family)] = std::move(bold_fonts);
        return;
    }
    definitions.families[std::string(bold_family)] = proportional;
}

std::optional<std::string> utf8_variable(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

FontDefinitions toolkit_font_definitions() {
    FontDefinitions definitions;
    definitions.families[std::string(proportional_family)] = {};
    definitions.families[std::string(monospace_family)] = {};
    return definitions;
}

FontDefinitions font_definitions(const FontSources& sources) {
    FontDefinitions definitions = toolkit_font_definitions();
    add_system_pair(definitions, sources);
    qel_cizici::simge_yazitipi_ekle(definitions, sources.read);
    if (auto fallback = first_readable(script_candidates(sources.script_family), sources.read)) {
        definitions.font_data["qel-metin-yedek"] = std::move(*fallback);
        append_to_every_family(definitions, "qel-metin-yedek");
    }
    return definitions;
}

qel_cizici::ScriptFamily script_of(std::string_view script_family) {
    if (script_family == "arap") return qel_cizici::ScriptFamily::arabic;
    if (script_family == "kiril") return qel_cizici::ScriptFamily::cyrillic;
    return qel_cizici::ScriptFamily::latin;
}

std::optional<std::vector<std::uint8_t>> read_font_file(const std::string& path) {
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    struct stat status {};
    if (fd.get() < 0 || ::fstat(fd.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    if (static_cast<std::uint64_t>(status.st_size) > max_font_file_bytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(status.st_size));
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return std::nullopt;
        filled += static_cast<std::size_t>(got);
    }
    return bytes;
}

void yazitiplerini_kur(qel_cizici::UiContext& context) {
    const std::string_view script = dil::yazi_ailesi();
    context.fonts().set_script(script_of(script));
    context.fonts().set_definitions(font_definitions({
        .regular_variable = utf8_variable("NORVALE_YAZITIPI"),
        .bold_variable = utf8_variable("NORVALE_YAZITIPI_KALIN"),
        .read = read_font_file,
        .script_family = script,
    }));
}

}  // namespace norvale::kit
