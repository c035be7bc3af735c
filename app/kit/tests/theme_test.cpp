// The look of a window from the built-in brand, light and dark.
#include "app/kit/theme.hpp"

#include <gtest/gtest.h>

#include "app/kit/fonts.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

TEST(Theme, ScaleMultipliesEveryPremultipliedChannel) {
    struct Case {
        Colour in;
        float f;
        Colour out;
    };
    for (const Case& c : {
             Case{{225, 183, 126, 255}, 0.55F, {124, 101, 69, 140}},
             Case{{200, 100, 1, 255}, 0.5F, {100, 50, 1, 128}},  // halves round up
             Case{{10, 20, 30, 40}, 0, {0, 0, 0, 0}}, Case{{200, 200, 200, 200}, 2, {255, 255, 255, 255}},  // clamped
         }) {
        EXPECT_EQ(scale(c.in, c.f), c.out) << c.f;
    }
}

TEST(Theme, TheBuiltInBrandOverTheLightAndTheDarkPreset) {
    struct Case {
        bool dark;
        Colour preset_text;  // what the brand leaves alone stays the preset's
    };
    for (const Case& c : {Case{false, {0, 0, 0, 255}}, Case{true, {255, 255, 255, 255}}}) {
        SCOPED_TRACE(c.dark ? "dark" : "light");
        const ImGuiStyle preset = preset_style(c.dark);
        const Theme theme = theme_from(*brand::BRAND, preset);
        ImGuiStyle style = preset;
        apply_theme(style, theme);
        const WidgetStates& w = theme.widgets;
        const Colour panel{255, 255, 255, 255};
        const Colour hovered{242, 241, 246, 255};  // panel 6 % towards primary
        EXPECT_EQ(w.hovered.fill, hovered);
        EXPECT_EQ(w.hovered.weak_fill, hovered);
        EXPECT_EQ(w.inactive.background_stroke, (Stroke{1, {201, 197, 215, 255}}));  // border 25 % towards label
        EXPECT_EQ(w.active.fill, (Colour{228, 227, 236, 255}));
        EXPECT_EQ(w.active.background_stroke, (Stroke{1.5F, {33, 18, 97, 255}}));
        EXPECT_EQ(w.open.weak_fill, (Colour{237, 236, 242, 255}));
        EXPECT_EQ(w.noninteractive.fill, panel);
        for (const WidgetState* s : {&w.noninteractive, &w.inactive, &w.hovered, &w.active, &w.open}) {
            EXPECT_EQ(s->corner_radius, 9);
        }
        EXPECT_EQ(theme.selection_fill, (Colour{124, 101, 69, 140}));
        EXPECT_EQ(theme.panel_fill, (Colour{244, 243, 248, 255}));

        EXPECT_EQ(w.noninteractive.foreground_stroke, (Stroke{1, c.preset_text}));
        EXPECT_EQ(w.open.fill, premultiplied(preset.Colors[ImGuiCol_Header]));

        // The toolkit's own style: the nearest values, the rest the preset's.
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_ButtonHovered]), hovered);
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_Text]), (Colour{43, 39, 69, 255}));
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_WindowBg]), panel);
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_TextSelectedBg]), theme.selection_fill);
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_CheckMark]), premultiplied(preset.Colors[ImGuiCol_CheckMark]));
        EXPECT_EQ(premultiplied(style.Colors[ImGuiCol_ModalWindowDimBg]),
                  premultiplied(preset.Colors[ImGuiCol_ModalWindowDimBg]));
        EXPECT_EQ(style.WindowRounding, 14);
        EXPECT_EQ(style.WindowBorderSize, 1);
        EXPECT_EQ(style.FrameRounding, 9);
        EXPECT_EQ(style.ItemSpacing.x, 8);
        EXPECT_EQ(style.ItemSpacing.y, 8);
        EXPECT_EQ(style.FramePadding.x, 14);
        EXPECT_EQ(style.FramePadding.y, 8) << "a line of body text 30 high";
        EXPECT_EQ(style.ScrollbarSize, preset.ScrollbarSize);
    }
}

TEST(Theme, TheToolkitsOwnFontIsTheBodyText) {
    qel_cizici::UiContext context;
    const Theme theme = tema_uygula(context);
    EXPECT_EQ(theme.heading.family, bold_family);
    EXPECT_EQ(theme.heading.size, 20);
    EXPECT_EQ(theme.small.size, 11.5F);
    float size = 0;
    context.run_pass({ui_yazilim::Rect{0, 0, 100, 100}, {}}, 1, [&] { size = ImGui::GetFontSize(); });
    EXPECT_EQ(size, 14);
}

}  // namespace
}  // namespace norvale::kit
