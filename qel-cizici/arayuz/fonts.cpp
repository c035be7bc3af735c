#include "qel-cizici/arayuz/fonts.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "qel-cizici/arayuz/textures.hpp"

namespace qel_cizici {
namespace {

static_assert(sizeof(ImWchar) == sizeof(std::uint16_t));

// Latin with the letters of Turkish, Azerbaijani and Turkmen, punctuation,
// currency signs and the symbols of the UI's icons.
#define QEL_LATIN_RANGES                                                                                            \
    0x0020, 0x024F, 0x0250, 0x02AF, 0x2000, 0x206F, 0x20A0, 0x20CF, 0x2100, 0x214F, 0x2190, 0x21FF, 0x2300, 0x23FF, \
        0x25A0, 0x27BF, 0xFFFD, 0xFFFD

constexpr std::array<std::uint16_t, 19> latin_ranges{QEL_LATIN_RANGES, 0};
// Cyrillic with the letters of Kazakh and Kyrgyz.
constexpr std::array<std::uint16_t, 25> cyrillic_ranges{QEL_LATIN_RANGES, 0x0400, 0x052F, 0x2DE0,
                                                        0x2DFF,           0xA640, 0xA69F, 0};
// Arabic with the letters of Persian and the presentation forms that shaped
// text is drawn with.
constexpr std::array<std::uint16_t, 29> arabic_ranges{QEL_LATIN_RANGES, 0x0600, 0x06FF, 0x0750, 0x077F, 0x08A0,
                                                      0x08FF,           0xFB50, 0xFDFF, 0xFE70, 0xFEFF, 0};
#undef QEL_LATIN_RANGES

ui_yazilim::Image premultiplied_atlas(ImFontAtlas& atlas) {
    unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    atlas.GetTexDataAsRGBA32(&pixels, &width, &height);
    ui_yazilim::Image image{static_cast<std::size_t>(width), static_cast<std::size_t>(height), {}};
    image.texels.resize(image.width * image.height);
    for (std::size_t i = 0; i < image.texels.size(); ++i) {
        const unsigned char* texel = pixels + i * 4;
        image.texels[i] = ui_yazilim::premultiplied({texel[0], texel[1], texel[2], texel[3]});
    }
    return image;
}

}  // namespace

std::span<const std::uint16_t> glyph_ranges(ScriptFamily script) {
    switch (script) {
        case ScriptFamily::cyrillic: return cyrillic_ranges;
        case ScriptFamily::arabic: return arabic_ranges;
        case ScriptFamily::latin: break;
    }
    return latin_ranges;
}

void FontSet::set_definitions(FontDefinitions definitions) {
    definitions_ = std::move(definitions);
    stale_ = true;
}

void FontSet::set_script(ScriptFamily script) {
    stale_ = stale_ || script != script_;
    script_ = script;
}

ImFont* FontSet::font(const std::string& family, float size) {
    const Key key{family, size};
    if (const auto found = built_.find(key); found != built_.end()) return found->second;
    if (std::find(wanted_.begin(), wanted_.end(), key) == wanted_.end()) wanted_.push_back(key);
    return stand_in(family, size);
}

ImFont* FontSet::stand_in(const std::string& family, float size) const {
    ImFont* nearest = default_font_;
    float distance = INFINITY;
    for (const auto& [key, built] : built_) {
        if (key.family == family && std::abs(key.size - size) < distance) {
            distance = std::abs(key.size - size);
            nearest = built;
        }
    }
    return nearest;
}

bool FontSet::rebuild_wanted(float pixels_per_point) const {
    return stale_ || pixels_per_point != built_pixels_per_point_ || built_.size() != wanted_.size();
}

void FontSet::rebuild(ImFontAtlas& atlas, TextureRegistry& textures, float pixels_per_point) {
    atlas.Clear();
    built_.clear();
    for (const auto& key : wanted_) built_[key] = add_family(atlas, key, pixels_per_point);
    if (wanted_.empty()) atlas.AddFontDefault();
    default_font_ = atlas.Fonts[0];
    textures.set(font_atlas_texture, premultiplied_atlas(atlas),
                 {ui_yazilim::Filter::linear, ui_yazilim::Filter::linear, ui_yazilim::Wrap::clamp_to_edge, 0});
    stale_ = false;
    built_pixels_per_point_ = pixels_per_point;
    ++builds_;
}

// Glyphs are rasterised at the window's pixel size and drawn scaled back to
// points, so text stays sharp on a dense screen.
ImFont* FontSet::add_family(ImFontAtlas& atlas, const Key& key, float pixels_per_point) {
    ImFontConfig config;
    config.SizePixels = key.size * pixels_per_point;
    config.FontDataOwnedByAtlas = false;
    config.GlyphRanges = glyph_ranges(script_).data();
    ImFont* font = nullptr;
    if (const auto family = definitions_.families.find(key.family); family != definitions_.families.end()) {
        for (const auto& name : family->second) {
            auto data = definitions_.font_data.find(name);
            if (data == definitions_.font_data.end() || data->second.bytes.empty()) continue;
            config.FontData = data->second.bytes.data();
            config.FontDataSize = static_cast<int>(data->second.bytes.size());
            config.FontNo = data->second.face_index;
            config.MergeMode = font != nullptr;
            font = atlas.AddFont(&config);
        }
    }
    if (font == nullptr) font = atlas.AddFontDefault(&config);
    font->Scale = 1 / pixels_per_point;
    return font;
}

}  // namespace qel_cizici
