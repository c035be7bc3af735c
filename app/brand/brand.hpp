// The brand: the product's name, the institution's texts, the theme's colours,
// the logo and icon, the default rendezvous server and the addresses of the
// announcement feed, the update manifest and the download page. They come
// from the branding folder compiled into the program (brand.json, logo.png,
// icon.png) and are read once per process into `BRAND`.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/resim/resim.hpp"

namespace norvale::brand {

// An 8-bit colour; every brand colour is opaque.
struct Colour {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 255;
    bool operator==(const Colour&) const = default;
};

struct Brand {
    std::string product_name;
    std::string organization;
    std::string tagline;
    std::string subtitle;
    Colour primary;
    Colour primary_2;
    Colour primary_text;  // text on surfaces filled with `primary`
    Colour accent;
    Colour accent_dark;
    Colour background;
    Colour panel;
    Colour border;
    Colour text;
    Colour label;
    Colour success;
    Colour warning;
    Colour error;
    Colour error_bg;
    Colour error_border;
    Colour video_bg;  // behind the remote screen in the viewer
    bool dark_mode = false;
    std::string ads_url;         // may be empty
    std::string default_server;  // empty: the user's server settings stay
    std::string default_server_key;
    std::string default_server_fingerprint;
    std::string privacy_note;
    std::string update_url;  // may be empty
    std::string download_page;
    resim::Resim logo;
};

// The three files of a branding folder, as bytes.
struct BrandAssets {
    std::string_view document;           // brand.json
    std::span<const std::uint8_t> logo;  // logo.png
    std::span<const std::uint8_t> icon;  // icon.png
};

// The branding folder this program was built with (`NORVALE_BRANDING_DIR`).
BrandAssets built_in_assets();

// Builds the brand from `assets`, in this order: the document read strictly
// (unknown keys skipped, a repeated key, a wrong type, a null where the key
// takes none and a missing required key are errors; only white space after
// it), the logo decoded, the absent colours derived from those they depend
// on, then NORVALE_ADS_URL and NORVALE_UPDATE_URL, each replacing its address
// exactly as it stands when set and valid UTF-8. A document that cannot be
// read ends the process through the fatal report with "branding/brand.json
// geçersiz: " and the reader's error (its key or token, line and column), a
// logo that cannot be decoded with "branding/logo.png okunamadı: " and the
// decoder's error.
Brand load_brand(const BrandAssets& assets);

// `BRAND->product_name`: the built-in brand, built by `load_brand` at the
// first use from whichever thread (others wait for it), then read without a
// lock and never freed, so that threads still running at exit can read it.
struct BuiltInBrand {
    const Brand& operator*() const;
    const Brand* operator->() const { return &**this; }
};
inline constexpr BuiltInBrand BRAND{};

// `a` moved towards `b` by `t` in each of red, green and blue (in f32, rounded
// half away from zero, clamped to 0..255); opaque.
Colour mix(Colour a, Colour b, float t);

// A colour text: Unicode white space trimmed, every leading "#" dropped, then
// hexadecimal digits with one optional leading "+" read as an unsigned 32-bit
// number whose low 24 bits are red, green and blue. "#123" is 0x000123. Any
// other text (empty, a sign alone, another character, more than 32 bits)
// gives magenta.
Colour parse_hex_colour(std::string_view text);

// The built-in icon as size × size RGBA pixels, decoded anew at each call:
// unchanged when it has that size already, else scaled with Lanczos3. An
// icon that cannot be decoded ends the process through the fatal report with
// "branding/icon.png okunamadı: " and the decoder's error.
std::vector<std::uint8_t> brand_icon_rgba(std::uint32_t size);

}  // namespace norvale::brand
