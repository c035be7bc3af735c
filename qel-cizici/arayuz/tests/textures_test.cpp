#include "qel-cizici/arayuz/textures.hpp"

#include <gtest/gtest.h>
#include <imgui.h>

#include <fstream>
#include <iterator>

#include "qel-cizici/arayuz/fonts.hpp"
#include "qel-cizici/panik.hpp"

namespace qel_cizici {
namespace {

using ui_yazilim::Image;
using ui_yazilim::TextureId;

constexpr ui_yazilim::TextureOptions nearest{ui_yazilim::Filter::nearest, ui_yazilim::Filter::nearest,
                                             ui_yazilim::Wrap::repeat, 0};
constexpr ui_yazilim::TextureOptions linear{};

Image filled(std::size_t width, std::size_t height, ui_yazilim::Rgba texel) {
    return {width, height, std::vector<ui_yazilim::Rgba>(width * height, texel)};
}

TEST(TextureRegistry, EachFrameGetsTheChangesMadeSinceTheLast) {
    TextureRegistry registry;
    const auto logo = registry.add(filled(4, 2, {9, 9, 9, 9}), nearest);
    const auto banner = registry.add(filled(1, 1, {}), linear);
    EXPECT_EQ(logo, (TextureId{TextureId::Kind::user, 1}));
    registry.patch(logo, {3, 1}, filled(1, 1, {1, 2, 3, 4}), nearest);
    registry.free(banner);
    const ui_yazilim::TexturesDelta first{
        .set = {{logo, {filled(4, 2, {9, 9, 9, 9}), nearest, std::nullopt}},
                {banner, {filled(1, 1, {}), linear, std::nullopt}},
                {logo, {filled(1, 1, {1, 2, 3, 4}), nearest, std::array<std::size_t, 2>{3, 1}}}},
        .freed = {banner},
    };
    EXPECT_EQ(registry.take_delta(), first);
    EXPECT_EQ(registry.take_delta(), ui_yazilim::TexturesDelta{});
    // A freed number is never handed out again.
    EXPECT_EQ(registry.add(filled(1, 1, {}), linear).number, 3U);
    EXPECT_EQ(imgui_texture_id(logo), reinterpret_cast<void*>(1));
    EXPECT_EQ(imgui_texture_id(font_atlas_texture), nullptr);
}

TEST(TextureRegistry, ThePaintedTexelsOfALiveTextureComeBackForItsNextImage) {
    TextureRegistry registry;
    const auto picture = registry.add(filled(4, 2, {}), linear);
    const auto banner = registry.add(filled(1, 1, {}), linear);
    registry.patch(picture, {0, 0}, filled(2, 2, {}), linear);
    registry.set(font_atlas_texture, filled(2, 2, {}), linear);
    auto delta = registry.take_delta();
    const auto* roomiest = delta.set[0].change.image.texels.data();
    registry.free(banner);
    registry.recycle(std::move(delta));

    // The whole image, not the smaller patch after it, is kept for reuse.
    auto spare = registry.spare_texels(picture);
    EXPECT_EQ(spare.data(), roomiest);
    EXPECT_GE(spare.capacity(), 8U);
    // Handed out once; nothing for a freed texture or the atlas.
    EXPECT_TRUE(registry.spare_texels(picture).empty());
    EXPECT_TRUE(registry.spare_texels(banner).empty());
    EXPECT_TRUE(registry.spare_texels(font_atlas_texture).empty());

    // A buffer written into and patched again travels the same way.
    spare.assign(8, {1, 2, 3, 4});
    registry.patch(picture, {0, 0}, {4, 2, std::move(spare)}, linear);
    registry.recycle(registry.take_delta());
    const auto again = registry.spare_texels(picture);
    EXPECT_EQ(again.data(), roomiest);
    // Freeing the texture lets its kept buffer go.
    registry.patch(picture, {0, 0}, {4, 2, again}, linear);
    registry.recycle(registry.take_delta());
    registry.free(picture);
    EXPECT_TRUE(registry.spare_texels(picture).empty());
}

TEST(TextureRegistry, CallerErrorsPanic) {
    TextureRegistry registry;
    const auto picture = registry.add(filled(4, 3, {}), linear);
    const TextureId unknown{TextureId::Kind::user, 7};
    struct Case {
        const char* what;
        std::function<void()> call;
    } cases[] = {
        {"patch past the right edge",
         [&] {
             registry.patch(picture, {3, 0}, filled(2, 1, {}), linear);
         }},
        {"patch past the bottom",
         [&] {
             registry.patch(picture, {0, 3}, filled(1, 1, {}), linear);
         }},
        {"patch from far outside",
         [&] {
             registry.patch(picture, {SIZE_MAX, 0}, filled(1, 1, {}), linear);
         }},
        {"texels not width × height",
         [&] {
             registry.set(picture, {2, 2, {{}}}, linear);
         }},
        {"unknown texture", [&] { registry.set(unknown, filled(1, 1, {}), linear); }},
        {"free unknown", [&] { registry.free(unknown); }},
        {"free the atlas", [&] { registry.free(font_atlas_texture); }},
    };
    const auto quiet = panik_kancasi_degistir([](const PanikBilgisi&) {});
    for (const auto& c : cases) EXPECT_THROW(c.call(), Panik) << c.what;
    panik_kancasi_degistir(quiet);
    // The patch that fits exactly into the corner is no error.
    registry.patch(picture, {3, 2}, filled(1, 1, {}), linear);
}

std::vector<std::uint8_t> file_bytes(const char* path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class FontSetTest : public ::testing::Test {
protected:
    void SetUp() override {
        FontDefinitions definitions;
        definitions.font_data["mono"] = {file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), 0};
        definitions.font_data["sans"] = {file_bytes("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"), 0};
        ASSERT_FALSE(definitions.font_data["sans"].bytes.empty()) << "fonts-dejavu-core is missing";
        definitions.families["Monospace"] = {"mono", "sans"};
        definitions.families["Proportional"] = {"sans"};
        fonts.set_definitions(std::move(definitions));
    }

    ImFontAtlas atlas;
    TextureRegistry textures;
    FontSet fonts;
};

TEST_F(FontSetTest, AFontIsBuiltOnFirstUseAndTheAtlasBecomesTheManagedTexture) {
    fonts.rebuild(atlas, textures, 1);
    ImFont* toolkit_font = fonts.font("Proportional", 18);
    EXPECT_EQ(toolkit_font, atlas.Fonts[0]);
    EXPECT_TRUE(fonts.rebuild_wanted(1));
    textures.take_delta();

    fonts.rebuild(atlas, textures, 1);
    EXPECT_FALSE(fonts.rebuild_wanted(1));
    ImFont* built = fonts.font("Proportional", 18);
    EXPECT_FLOAT_EQ(built->FontSize * built->Scale, 18);
    EXPECT_NE(built->FindGlyphNoFallback(0x015F), nullptr);  // ş
    // The nearest size of the family stands in for one not built yet.
    EXPECT_EQ(fonts.font("Proportional", 16), built);

    const auto delta = textures.take_delta();
    ASSERT_EQ(delta.set.size(), 1U);
    EXPECT_EQ(delta.set[0].id, font_atlas_texture);
    const auto& image = delta.set[0].change.image;
    EXPECT_EQ(image.texels.size(), image.width * image.height);
    // White glyphs over transparency: premultiplied, every byte is the alpha.
    bool covered = false;
    for (const auto& texel : image.texels) {
        ASSERT_TRUE(texel.r == texel.a && texel.g == texel.a && texel.b == texel.a);
        covered = covered || texel.a == 255;
    }
    EXPECT_TRUE(covered);
}

TEST_F(FontSetTest, GlyphsComeFromTheScriptFamilyAndTheFallBacks) {
    const char32_t zhe = 0x0436;
    const char32_t arrow = 0x2192;
    const char32_t wavy_line = 0x2307;  // in DejaVu Sans, not in DejaVu Sans Mono
    struct Case {
        ScriptFamily script;
        bool cyrillic;
    } cases[] = {{ScriptFamily::latin, false}, {ScriptFamily::cyrillic, true}, {ScriptFamily::arabic, false}};
    for (const auto& c : cases) {
        fonts.set_script(c.script);
        fonts.font("Monospace", 14);
        fonts.rebuild(atlas, textures, 1);
        ImFont* mono = fonts.font("Monospace", 14);
        EXPECT_EQ(mono->FindGlyphNoFallback(zhe) != nullptr, c.cyrillic);
        EXPECT_NE(mono->FindGlyphNoFallback(arrow), nullptr);
        EXPECT_NE(mono->FindGlyphNoFallback(wavy_line), nullptr);
    }
}

}  // namespace
}  // namespace qel_cizici
