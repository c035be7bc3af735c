// A window's fonts from the files a machine has: the pair, "bold", the
// symbol font and the script's fall-back.
#include "app/kit/fonts.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "core/dil/dil.hpp"

namespace norvale::kit {
namespace {

using Families = std::map<std::string, std::vector<std::string>>;
using Fonts = std::map<std::string, std::string>;  // font name → the file it came from

const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::string dejavu_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::string noto_arabic = "/usr/share/fonts/truetype/noto/NotoNaskhArabic-Regular.ttf";
const std::string segoe = R"(C:\Windows\Fonts\segoeui.ttf)";

// A machine whose font files hold their own paths.
FontFileReader machine_with(std::set<std::string> files) {
    return [files = std::move(files)](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!files.contains(path)) return std::nullopt;
        return std::vector<std::uint8_t>(path.begin(), path.end());
    };
}

Fonts fonts_of(const qel_cizici::FontDefinitions& definitions) {
    Fonts fonts;
    for (const auto& [name, data] : definitions.font_data) fonts[name] = {data.bytes.begin(), data.bytes.end()};
    return fonts;
}

TEST(Fonts, ThePairTheSymbolsAndTheScriptFallBack) {
    struct Case {
        std::string what;
        std::optional<std::string> regular_variable, bold_variable;
        std::set<std::string> files;
        std::string_view language;
        Fonts fonts;
        Families families;
    };
    const std::set<std::string> linux_machine{dejavu, dejavu_bold, "/f/a.ttf", "/f/b.ttf"};
    const Families dejavu_families{{"bold", {"sys-bold", "sys", "qel-simge"}},
                                   {"monospace", {"qel-simge"}},
                                   {"proportional", {"sys", "qel-simge"}}};
    const Fonts dejavu_fonts{{"sys", dejavu}, {"sys-bold", dejavu_bold}, {"qel-simge", dejavu}};
    for (const Case& c : std::initializer_list<Case>{
             {"both variables", "/f/a.ttf", "/f/b.ttf", linux_machine, "en",
              Fonts{{"sys", "/f/a.ttf"}, {"sys-bold", "/f/b.ttf"}, {"qel-simge", dejavu}}, dejavu_families},
             {"only one variable", "/f/a.ttf", std::nullopt, linux_machine, "en", dejavu_fonts, dejavu_families},
             {"the variables' bold file missing", "/f/a.ttf", "/f/missing.ttf", linux_machine, "tr", dejavu_fonts,
              dejavu_families},
             {"a Windows pair without its bold file",
              {},
              {},
              {segoe, dejavu, dejavu_bold},
              "en",
              dejavu_fonts,
              dejavu_families},
             {"no pair", {}, {}, {}, "en", {}, Families{{"bold", {}}, {"monospace", {}}, {"proportional", {}}}},
             {"Persian",
              {},
              {},
              {dejavu, dejavu_bold, noto_arabic},
              "fa",
              Fonts{
                  {"sys", dejavu}, {"sys-bold", dejavu_bold}, {"qel-simge", dejavu}, {"qel-metin-yedek", noto_arabic}},
              Families{{"bold", {"sys-bold", "sys", "qel-simge", "qel-metin-yedek"}},
                       {"monospace", {"qel-simge", "qel-metin-yedek"}},
                       {"proportional", {"sys", "qel-simge", "qel-metin-yedek"}}}},
             {"Kazakh on a machine with Segoe UI alone",
              {},
              {},
              {segoe},
              "kk",
              Fonts{{"qel-metin-yedek", segoe}},
              Families{{"bold", {"qel-metin-yedek"}},
                       {"monospace", {"qel-metin-yedek"}},
                       {"proportional", {"qel-metin-yedek"}}}},
         }) {
        SCOPED_TRACE(c.what);
        dil::dil_sec(c.language);
        const auto definitions =
            font_definitions({c.regular_variable, c.bold_variable, machine_with(c.files), dil::yazi_ailesi()});
        EXPECT_EQ(fonts_of(definitions), c.fonts);
        EXPECT_EQ(definitions.families, c.families);
    }
    // Russian and Kyrgyz take the Cyrillic candidates, Arabic the Arabic ones.
    for (const std::string_view language : {"ru", "ky", "ar"}) {
        dil::dil_sec(language);
        const auto definitions = font_definitions({{}, {}, machine_with({dejavu}), dil::yazi_ailesi()});
        EXPECT_EQ(fonts_of(definitions).at("qel-metin-yedek"), dejavu) << language;
    }
    dil::dil_sec("tr");
}

TEST(Fonts, OnlyRegularFilesOfBoundedSizeAreRead) {
    const std::filesystem::path dir = std::filesystem::path(::testing::TempDir()) / "kit-fonts";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    const std::string small = dir / "small.ttf";
    std::ofstream(small) << "font";
    const std::string huge = dir / "huge.ttf";
    std::ofstream{huge};
    std::filesystem::resize_file(huge, max_font_file_bytes + 1);  // sparse
    const std::string fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);

    EXPECT_EQ(read_font_file(small), (std::vector<std::uint8_t>{'f', 'o', 'n', 't'}));
    for (const std::string& refused : {huge, fifo, std::string("/dev/zero"), dir.string(), (dir / "none").string()}) {
        EXPECT_EQ(read_font_file(refused), std::nullopt) << refused;
    }
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norvale::kit
