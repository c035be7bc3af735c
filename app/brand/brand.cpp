#include "app/brand/brand.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <tuple>

#include "base/json.hpp"
#include "base/text.hpp"
#include "base/thread.hpp"

namespace norvale::brand {
namespace {

constexpr Colour white{255, 255, 255, 255};
constexpr Colour black{0, 0, 0, 255};
constexpr Colour magenta{255, 0, 255, 255};
constexpr std::string_view default_error = "#B42318";
constexpr std::string_view default_video_bg = "#15132F";

// The branding document as written. The colours stay texts until every key
// has been read; an optional member is a key that may hold null for absent.
struct BrandDocument {
    std::string product_name;
    std::string organization;
    std::string tagline;
    std::string subtitle;
    std::string primary;
    std::optional<std::string> primary_2;
    std::string primary_text;
    std::string accent;
    std::optional<std::string> accent_dark;
    std::string background;
    std::string panel;
    std::optional<std::string> border;
    std::string text;
    std::optional<std::string> label;
    std::string success;
    std::string warning;
    std::optional<std::string> error;
    std::optional<std::string> error_bg;
    std::optional<std::string> error_border;
    std::optional<std::string> video_bg;
    bool dark_mode = false;
    std::optional<std::string> ads_url;
    std::string default_server;
    std::string default_server_key;
    std::string default_server_fingerprint;
    std::string privacy_note;
    std::string update_url;
    std::string download_page;

    static auto json_fields() {
        using D = BrandDocument;
        return std::tuple{json::required_field("product_name", &D::product_name),
                          json::field("organization", &D::organization),
                          json::field("tagline", &D::tagline),
                          json::field("subtitle", &D::subtitle),
                          json::required_field("primary", &D::primary),
                          json::field("primary_2", &D::primary_2),
                          json::required_field("primary_text", &D::primary_text),
                          json::required_field("accent", &D::accent),
                          json::field("accent_dark", &D::accent_dark),
                          json::required_field("background", &D::background),
                          json::required_field("panel", &D::panel),
                          json::field("border", &D::border),
                          json::required_field("text", &D::text),
                          json::field("label", &D::label),
                          json::required_field("success", &D::success),
                          json::required_field("warning", &D::warning),
                          json::field("error", &D::error),
                          json::field("error_bg", &D::error_bg),
                          json::field("error_border", &D::error_border),
                          json::field("video_bg", &D::video_bg),
                          json::field("dark_mode", &D::dark_mode),
                          json::field("ads_url", &D::ads_url),
                          json::field("default_server", &D::default_server),
                          json::field("default_server_key", &D::default_server_key),
                          json::field("default_server_fingerprint", &D::default_server_fingerprint),
                          json::field("privacy_note", &D::privacy_note),
                          json::field("update_url", &D::update_url),
                          json::field("download_page", &D::download_page)};
    }
};

// A given colour is read as it stands; an absent one is derived.
Colour given_or(const std::optional<std::string>& given, Colour derived) {
    return given ? parse_hex_colour(*given) : derived;
}

// The variable's value when it is set and valid UTF-8.
std::optional<std::string> address_override(const char* variable) {
    const char* value = std::getenv(variable);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

}  // namespace

Colour mix(Colour a, Colour b, float t) {
    const auto channel = [t](std::uint8_t from, std::uint8_t to) {
        const float mixed = static_cast<float>(from) + (static_cast<float>(to) - static_cast<float>(from)) * t;
        return static_cast<std::uint8_t>(std::clamp(std::round(mixed), 0.0F, 255.0F));
    };
    return Colour{channel(a.r, b.r), channel(a.g, b.g), channel(a.b, b.b), 255};
}

Colour parse_hex_colour(std::string_view text) {
    text = text::trim_space(text);
    text.remove_prefix(std::min(text.find_first_not_of('#'), text.size()));
    if (text.starts_with('+')) text.remove_prefix(1);
    // from_chars takes no sign, no prefix and no empty text, stops at the
    // first character that is no digit, and refuses a value beyond 32 bits.
    std::uint32_t value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (ec != std::errc() || end != text.data() + text.size()) return magenta;
    return Colour{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                  static_cast<std::uint8_t>(value), 255};
}

namespace {

Brand brand_from_document(BrandDocument doc, resim::Resim logo) {
    // The colours that others are derived from, then each derived one after
    // those it is made from.
    const Colour primary = parse_hex_colour(doc.primary);
    const Colour accent = parse_hex_colour(doc.accent);
    const Colour background = parse_hex_colour(doc.background);
    const Colour panel = parse_hex_colour(doc.panel);
    const Colour text = parse_hex_colour(doc.text);
    const Colour error = parse_hex_colour(doc.error.value_or(std::string(default_error)));
    return Brand{.product_name = std::move(doc.product_name),
                 .organization = std::move(doc.organization),
                 .tagline = std::move(doc.tagline),
                 .subtitle = std::move(doc.subtitle),
                 .primary = primary,
                 .primary_2 = given_or(doc.primary_2, mix(primary, white, 0.15F)),
                 .primary_text = parse_hex_colour(doc.primary_text),
                 .accent = accent,
                 .accent_dark = given_or(doc.accent_dark, mix(accent, black, 0.2F)),
                 .background = background,
                 .panel = panel,
                 .border = given_or(doc.border, mix(panel, text, 0.12F)),
                 .text = text,
                 .label = given_or(doc.label, mix(text, background, 0.45F)),
                 .success = parse_hex_colour(doc.success),
                 .warning = parse_hex_colour(doc.warning),
                 .error = error,
                 .error_bg = given_or(doc.error_bg, mix(error, white, 0.93F)),
                 .error_border = given_or(doc.error_border, mix(error, white, 0.8F)),
                 .video_bg = parse_hex_colour(doc.video_bg.value_or(std::string(default_video_bg))),
                 .dark_mode = doc.dark_mode,
                 .ads_url = doc.ads_url.value_or(""),
                 .default_server = std::move(doc.default_server),
                 .default_server_key = std::move(doc.default_server_key),
                 .default_server_fingerprint = std::move(doc.default_server_fingerprint),
                 .privacy_note = std::move(doc.privacy_note),
                 .update_url = std::move(doc.update_url),
                 .download_page = std::move(doc.download_page),
                 .logo = std::move(logo)};
}

}  // namespace

Brand load_brand(const BrandAssets& assets) {
    auto read = json::read<BrandDocument>(assets.document, json::shell_max_depth);
    if (!read) fatal("branding/brand.json geçersiz: " + read.error().full_text());
    auto logo = resim::decode(assets.logo);
    if (!logo) fatal("branding/logo.png okunamadı: " + logo.error().full_text());
    Brand brand = brand_from_document(std::move(*read), std::move(*logo));
    if (auto ads = address_override("NORVALE_ADS_URL")) brand.ads_url = std::move(*ads);
    if (auto update = address_override("NORVALE_UPDATE_URL")) brand.update_url = std::move(*update);
    return brand;
}

const Brand& BuiltInBrand::operator*() const {
    static const Brand& built = *new Brand(load_brand(built_in_assets()));
    return built;
}

std::vector<std::uint8_t> brand_icon_rgba(std::uint32_t size) {
    auto icon = resim::decode(built_in_assets().icon);
    if (!icon) fatal("branding/icon.png okunamadı: " + icon.error().full_text());
    if (icon->width == size && icon->height == size) return std::move(icon->rgba);
    return resim::resize(*icon, size, size, resim::Filter::lanczos3).rgba;
}

}  // namespace norvale::brand
