// The brand: the branding document's reading and its derived colours, the
// ends of the process on a bad document or logo, the colour texts, the
// address overrides from the environment, and the icon's pixels.
#include "app/brand/brand.hpp"

#include <stdlib.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace norvale::brand {

void PrintTo(const Colour& c, std::ostream* out) { *out << fmt::format("#{:02X}{:02X}{:02X}/{}", c.r, c.g, c.b, c.a); }

namespace {

constexpr Colour rgb(std::uint32_t hex) {
    return Colour{static_cast<std::uint8_t>(hex >> 16), static_cast<std::uint8_t>(hex >> 8),
                  static_cast<std::uint8_t>(hex), 255};
}

std::vector<std::pair<std::string_view, Colour>> colours_of(const Brand& b) {
    return {{"primary", b.primary},  {"primary_2", b.primary_2},     {"primary_text", b.primary_text},
            {"accent", b.accent},    {"accent_dark", b.accent_dark}, {"background", b.background},
            {"panel", b.panel},      {"border", b.border},           {"text", b.text},
            {"label", b.label},      {"success", b.success},         {"warning", b.warning},
            {"error", b.error},      {"error_bg", b.error_bg},       {"error_border", b.error_border},
            {"video_bg", b.video_bg}};
}

// Sets or clears an environment variable for the life of the object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* before = std::getenv(name)) before_ = before;
        value ? ::setenv(name, value->c_str(), 1) : ::unsetenv(name);
    }
    ~ScopedVariable() { before_ ? ::setenv(name_, before_->c_str(), 1) : ::unsetenv(name_); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> before_;
};

// The tests read documents of their own; the addresses' variables stay
// unset unless a test sets them.
class BrandTest : public ::testing::Test {
protected:
    static Brand load(std::string_view document) {
        return load_brand(BrandAssets{.document = document, .logo = built_in_assets().logo, .icon = {}});
    }
    ScopedVariable ads_{"NORVALE_ADS_URL", std::nullopt};
    ScopedVariable update_{"NORVALE_UPDATE_URL", std::nullopt};
};

// Every required key, with the palette's own values; `extra` goes first.
std::string document_with(std::string_view extra) {
    return fmt::format(R"({{{}
  "product_name": "Ürün", "primary": "#211261", "primary_text": "#FFFFFF", "accent": "#E1B77E",
  "background": "#F4F3F8", "panel": "#FFFFFF", "text": "#2B2745", "success": "#1F7A4D", "warning": "#C4934F"
}})",
                       extra);
}

TEST_F(BrandTest, AbsentColoursAreDerivedFromTheOnesTheyDependOn) {
    const std::vector<std::pair<std::string_view, Colour>> derived{
        {"primary_2", rgb(0x423679)},    {"accent_dark", rgb(0xB49265)}, {"border", rgb(0xE6E5E9)},
        {"label", rgb(0x858396)},        {"error", rgb(0xB42318)},       {"error_bg", rgb(0xFAF0EF)},
        {"error_border", rgb(0xF0D3D1)}, {"video_bg", rgb(0x15132F)}};
    struct Case {
        std::string_view what;
        std::string extra;
        std::vector<std::pair<std::string_view, Colour>> expected;
    };
    for (const Case& c : {
             Case{"none given", "", derived},
             Case{"null stands for absent",
                  R"("primary_2": null, "accent_dark": null, "border": null, "label": null, "error": null,
                     "error_bg": null, "error_border": null, "video_bg": null, "ads_url": null,)",
                  derived},
             Case{"only error given: its shades follow it",
                  R"("error": "#102030",)",
                  {{"error", rgb(0x102030)}, {"error_bg", rgb(0xEEEFF1)}, {"error_border", rgb(0xCFD2D6)}}},
             Case{"given ones are read whatever their text, unknown keys skipped",
                  R"json("_aciklama": {"x": [1, null, {"y": "z"}]}, "label": "rgb(1,2,3)", "border": " ##+E3DFEE ",
                     "Primary": 5,)json",
                  {{"label", rgb(0xFF00FF)}, {"border", rgb(0xE3DFEE)}, {"primary_2", rgb(0x423679)}}},
         }) {
        SCOPED_TRACE(std::string(c.what));
        const Brand brand = load(document_with(c.extra));
        const auto all = colours_of(brand);
        for (const auto& [key, colour] : c.expected) {
            const auto found = std::find_if(all.begin(), all.end(), [&](const auto& kv) { return kv.first == key; });
            EXPECT_EQ(found->second, colour) << key;
        }
        EXPECT_EQ(brand.product_name, "Ürün");
        EXPECT_EQ(brand.ads_url, "");
        EXPECT_EQ(brand.organization, "");
        EXPECT_FALSE(brand.dark_mode);
    }
}

TEST_F(BrandTest, TheBuiltInDocumentGivesTheBuiltInValues) {
    const Brand& brand = *BRAND;
    EXPECT_EQ(brand.product_name, "Norvale");
    EXPECT_EQ(brand.organization, "Bilgi İşlem Daire Başkanlığı");
    EXPECT_EQ(brand.tagline, "Uzak Masaüstü");
    EXPECT_EQ(brand.subtitle, "Kimliğinizi paylaşın ya da uzaktaki bir bilgisayara bağlanın.");
    const std::vector<std::pair<std::string_view, Colour>> expected{
        {"primary", rgb(0x211261)}, {"primary_2", rgb(0x34228C)},   {"primary_text", rgb(0xFFFFFF)},
        {"accent", rgb(0xE1B77E)},  {"accent_dark", rgb(0xC4934F)}, {"background", rgb(0xF4F3F8)},
        {"panel", rgb(0xFFFFFF)},   {"border", rgb(0xE3DFEE)},      {"text", rgb(0x2B2745)},
        {"label", rgb(0x7A7591)},   {"success", rgb(0x1F7A4D)},     {"warning", rgb(0xC4934F)},
        {"error", rgb(0xB42318)},   {"error_bg", rgb(0xFDF1F0)},    {"error_border", rgb(0xF6D4D0)},
        {"video_bg", rgb(0x15132F)}};
    EXPECT_EQ(colours_of(brand), expected);
    EXPECT_FALSE(brand.dark_mode);
    EXPECT_EQ(brand.ads_url, "https://indir.norvale.invalid/api/reklam/norvale");
    EXPECT_EQ(brand.update_url, "https://indir.norvale.invalid/norvale/indir/surum.json");
    EXPECT_EQ(brand.download_page, "https://indir.norvale.invalid/norvale/");
    // No server of the brand's own: the user's server settings stay.
    EXPECT_EQ(brand.default_server, "");
    EXPECT_EQ(brand.default_server_key, "");
    EXPECT_EQ(brand.default_server_fingerprint, "");
    EXPECT_EQ(brand.privacy_note,
              "Norvale ağ trafiğinizi izlemez ve kaydetmez. Ekran, klavye, pano ve dosyalar uçtan uca şifrelenir; "
              "kurum sunucusu yalnızca bağlantıyı kurar, içeriği göremez.");
    EXPECT_EQ(brand.logo.width, 1024U);
    EXPECT_EQ(brand.logo.height, 1024U);
    EXPECT_EQ(brand.logo.rgba.size(), 1024U * 1024 * 4);
    EXPECT_EQ(&*BRAND, &brand) << "built once";
}

// Each runs in a child process, which must end through the fatal report.
TEST_F(BrandTest, AnUnreadableDocumentOrLogoEndsTheProcess) {
    struct Case {
        std::string document;
        std::string_view message;
    };
    const std::string good = document_with("");
    std::string without_text = good;
    without_text.replace(without_text.find(R"("text": "#2B2745",)"), 18, "");
    std::string without_primary_and_text = without_text;
    without_primary_and_text.replace(without_primary_and_text.find(R"("primary": "#211261",)"), 21, "");
    for (const Case& c : {
             Case{without_text, "branding/brand.json geçersiz: missing field `text` near line 4, column 2"},
             Case{without_primary_and_text, "branding/brand.json geçersiz: missing field `primary`"},
             Case{document_with(R"("product_name": null,)"),
                  "branding/brand.json geçersiz: product_name: invalid type: null, expected a string near line 1"},
             Case{document_with(R"("organization": null,)"), "geçersiz: organization: invalid type: null"},
             Case{document_with(R"("dark_mode": null,)"), "geçersiz: dark_mode: invalid type: null"},
             Case{document_with(R"("dark_mode": "true",)"), "geçersiz: dark_mode: invalid type: a string"},
             Case{document_with(R"("accent": "#000000",)"), "geçersiz: duplicate field `accent`"},
             Case{good + " x", "branding/brand.json geçersiz: parse error"},
             Case{"[" + good + "]", "geçersiz: invalid type: an array, expected an object"},
         }) {
        EXPECT_EXIT(load(c.document), ::testing::ExitedWithCode(1), ::testing::HasSubstr(std::string(c.message)))
            << c.document;
    }
    const std::uint8_t not_a_picture[] = {'B', 'M', 0, 0};
    EXPECT_EXIT(load_brand(BrandAssets{.document = good, .logo = not_a_picture, .icon = {}}),
                ::testing::ExitedWithCode(1), ::testing::HasSubstr("branding/logo.png okunamadı: BMP"));
}

TEST(BrandColour, HexTexts) {
    struct Case {
        std::string_view text;
        Colour colour;
    };
    const Colour magenta = rgb(0xFF00FF);
    for (const Case& c : {
             Case{"#211261", rgb(0x211261)},
             Case{"211261", rgb(0x211261)},
             Case{"##211261", rgb(0x211261)},
             Case{"#+211261", rgb(0x211261)},
             Case{" \t#211261\u3000\n", rgb(0x211261)},
             Case{"#abCDef", rgb(0xABCDEF)},
             Case{"#123", rgb(0x000123)},
             Case{"#12345678", rgb(0x345678)},
             Case{"#FFFFFFFF", rgb(0xFFFFFF)},
             Case{"#0000000000211261", rgb(0x211261)},
             Case{"", magenta},
             Case{"#", magenta},
             Case{"#+", magenta},
             Case{"#GG0000", magenta},
             Case{"#-211261", magenta},
             Case{"#++211261", magenta},
             Case{"#1F2F3F4F5", magenta},
             Case{"rgb(1,2,3)", magenta},
             Case{"0x211261", magenta},
             Case{"# 211261", magenta},
             Case{"#21 1261", magenta},
         }) {
        EXPECT_EQ(parse_hex_colour(c.text), c.colour) << "'" << c.text << "'";
    }
}

TEST_F(BrandTest, AddressVariablesReplaceTheDocumentsAddressesAsTheyStand) {
    const std::string document =
        document_with(R"("ads_url": "https://a.invalid/r", "update_url": "https://a.invalid/s",)");
    struct Case {
        std::optional<std::string> ads;
        std::optional<std::string> update;
        std::string_view ads_url;
        std::string_view update_url;
    };
    for (const Case& c : {
             Case{std::nullopt, std::nullopt, "https://a.invalid/r", "https://a.invalid/s"},
             Case{"", "  https://b.invalid/s ", "", "  https://b.invalid/s "},
             Case{"http://c.invalid/r", "", "http://c.invalid/r", ""},
             Case{"https://d.invalid/\xff", "\xc3\x28", "https://a.invalid/r", "https://a.invalid/s"},
         }) {
        ScopedVariable ads("NORVALE_ADS_URL", c.ads);
        ScopedVariable update("NORVALE_UPDATE_URL", c.update);
        const Brand brand = load(document);
        EXPECT_EQ(brand.ads_url, c.ads_url) << c.ads.value_or("(unset)");
        EXPECT_EQ(brand.update_url, c.update_url) << c.update.value_or("(unset)");
    }
}

TEST(BrandIcon, PixelsAtTheAskedSize) {
    const auto original = resim::decode(built_in_assets().icon);
    ASSERT_TRUE(original.has_value()) << original.error().full_text();
    ASSERT_EQ(original->width, 1024U);
    EXPECT_EQ(brand_icon_rgba(1024), original->rgba) << "unchanged at its own size";

    const auto small = brand_icon_rgba(256);
    ASSERT_EQ(small.size(), 262'144U);
    // The icon's flat areas survive the scaling: its transparent corner and
    // the primary ground inside its rounded square.
    const auto pixel = [](const std::vector<std::uint8_t>& rgba, std::size_t side, std::size_t x, std::size_t y) {
        const std::size_t at = (y * side + x) * 4;
        return std::vector<std::uint8_t>(rgba.begin() + at, rgba.begin() + at + 4);
    };
    EXPECT_EQ(pixel(small, 256, 0, 0), pixel(original->rgba, 1024, 0, 0));
    EXPECT_EQ(pixel(small, 256, 40, 128), pixel(original->rgba, 1024, 160, 512));
    EXPECT_EQ(brand_icon_rgba(44).size(), 44U * 44 * 4);
    EXPECT_TRUE(brand_icon_rgba(0).empty());
}

}  // namespace
}  // namespace norvale::brand
