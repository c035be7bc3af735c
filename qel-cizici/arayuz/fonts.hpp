// A window's fonts: named font files and families of them (the first font
// of a family draws, the others fill in the glyphs it lacks), built into
// the toolkit's atlas one family and size at a time, the first time the UI
// asks for it. Each build of the atlas becomes a change of the managed
// texture.
#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <vector>

struct ImFont;
struct ImFontAtlas;

namespace qel_cizici {

class TextureRegistry;

struct FontData {
    std::vector<std::uint8_t> bytes;  // a TrueType or OpenType file
    int face_index = 0;               // the face within a collection
};

struct FontDefinitions {
    std::map<std::string, FontData> font_data;
    // Family name → the names of its fonts in `font_data`, the one that
    // draws first, then the fall-backs in order.
    std::map<std::string, std::vector<std::string>> families;
};

// The scripts a window's language may need beyond Latin; the atlas holds
// the glyphs of one of them besides Latin and the symbols.
enum class ScriptFamily : std::uint8_t { latin, cyrillic, arabic };

// Inclusive code point pairs, ending with 0 as the toolkit reads them.
std::span<const std::uint16_t> glyph_ranges(ScriptFamily script);

class FontSet {
public:
    // Both drop every built font: the next `rebuild` builds them anew.
    void set_definitions(FontDefinitions definitions);
    void set_script(ScriptFamily script);

    // The font of `family` at `size` points, valid until the next rebuild.
    // A pair not built yet is built by the next rebuild; until then the
    // built size of the family nearest to it stands in, else the default
    // font. An unknown family is drawn with the toolkit's own font.
    ImFont* font(const std::string& family, float size);
    // Whether fonts were asked for that the atlas lacks.
    bool rebuild_wanted(float pixels_per_point) const;
    // Outside a UI pass: builds the atlas with every font asked for so far
    // (the toolkit's own font alone before any is) and sets the font atlas
    // texture of `textures` to it.
    void rebuild(ImFontAtlas& atlas, TextureRegistry& textures, float pixels_per_point);
    // How many times the atlas was built: after each, every glyph may lie
    // elsewhere and measure otherwise.
    std::uint64_t builds() const { return builds_; }

private:
    struct Key {
        std::string family;
        float size = 0;
        friend auto operator<=>(const Key&, const Key&) = default;
    };
    ImFont* add_family(ImFontAtlas& atlas, const Key& key, float pixels_per_point);
    ImFont* stand_in(const std::string& family, float size) const;

    FontDefinitions definitions_;
    ScriptFamily script_ = ScriptFamily::latin;
    std::vector<Key> wanted_;  // in the order first asked for
    std::map<Key, ImFont*> built_;
    ImFont* default_font_ = nullptr;
    bool stale_ = true;
    float built_pixels_per_point_ = 0;
    std::uint64_t builds_ = 0;
};

}  // namespace qel_cizici
