// The kit's painting, icons and widgets, read back from the draw list a
// frame of the toolkit produces.
#include "app/kit/widgets.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <chrono>
#include <cmath>
#include <numbers>
#include <thread>

#include "app/kit/fonts.hpp"
#include "app/kit/gallery.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

constexpr Colour red{200, 0, 0, 255};
constexpr Colour blue{0, 0, 200, 255};
constexpr Colour white{255, 255, 255, 255};

// A window of 400 × 300 at the origin, without padding or smoothing, so
// that the draw list holds the kit's own geometry.
class KitFrame : public ::testing::Test {
protected:
    KitFrame() {
        ImGui::SetCurrentContext(context_.imgui());
        ImGuiStyle& style = ImGui::GetStyle();
        style.AntiAliasedFill = false;
        style.AntiAliasedLines = false;
        style.WindowPadding = {0, 0};
        style.WindowBorderSize = 0;
        style.Colors[ImGuiCol_WindowBg] = {0, 0, 0, 1};
    }

    // The draw list of one frame running `body`.
    const ImDrawList& frame(const std::function<void()>& body, std::vector<qel_cizici::InputEvent> events = {}) {
        const ImDrawList* list = nullptr;
        context_.run_pass({ui_yazilim::Rect{0, 0, 400, 300}, std::move(events)}, 1, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 300});
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
            body();
            list = ImGui::GetWindowDrawList();
            ImGui::End();
        });
        return *list;
    }

    qel_cizici::UiContext context_;
    Ui ui_{context_, *brand::BRAND, theme_from(*brand::BRAND, preset_style(false))};
};

// The bounds of the vertices of one colour.
ImRect bounds(const ImDrawList& list, Colour colour) {
    ImRect box{{INFINITY, INFINITY}, {-INFINITY, -INFINITY}};
    for (const ImDrawVert& v : list.VtxBuffer) {
        if (v.col == packed(colour)) box.Add(v.pos);
    }
    return box;
}

TEST_F(KitFrame, TheProgressBarsFilledPartIsAtLeastSixWideAndAtMostTheTrack) {
    struct Case {
        float fraction, filled_width;
    };
    for (const Case& c : {Case{0, 6}, Case{-1, 6}, Case{0.5F, 200}, Case{1.5F, 400}}) {
        const ImDrawList& list = frame([&] { progress_bar(ui_, c.fraction, red, blue); });
        EXPECT_EQ(bounds(list, red).GetWidth(), c.filled_width) << c.fraction;
        EXPECT_EQ(bounds(list, red).Min.x, 0) << "from the left edge";
        EXPECT_EQ(bounds(list, blue).GetWidth(), 400);
        EXPECT_EQ(bounds(list, blue).GetHeight(), 6);
    }
}

TEST(KitPaint, ArcPointsMakeAQuarterCircleOrASharpCorner) {
    std::vector<ImVec2> points;
    arc_points(points, {5, 5}, 0, 0);
    ASSERT_EQ(points.size(), 1U);
    EXPECT_EQ(points[0].x, 5);
    EXPECT_EQ(points[0].y, 5);
    points.clear();
    arc_points(points, {0, 0}, 8, std::numbers::pi_v<float>);
    ASSERT_EQ(points.size(), 9U);
    EXPECT_NEAR(points.front().x, -8, 1e-4);
    EXPECT_NEAR(points.front().y, 0, 1e-4);
    EXPECT_NEAR(points[4].x, -8 * std::cos(std::numbers::pi_v<float> / 4), 1e-4);
    EXPECT_NEAR(points.back().x, 0, 1e-4);
    EXPECT_NEAR(points.back().y, -8, 1e-4) << "a quarter turn towards negative y";
}

TEST_F(KitFrame, AGradientLessThanOneHighGradesAsIfItWereOneHigh) {
    const Colour top{0, 0, 0, 255};
    const Colour bottom{200, 100, 0, 255};
    const ImDrawList& list = frame([&] {
        fill_gradient_rounded_rect(*ImGui::GetWindowDrawList(), {{10, 10}, {50, 10.5F}}, 0, 0, top, bottom);
    });
    // The centre and four sharp corners, ahead of nothing else.
    ASSERT_GE(list.VtxBuffer.Size, 5);
    const ImDrawVert* mesh = &list.VtxBuffer[list.VtxBuffer.Size - 5];
    EXPECT_EQ(mesh[0].col, packed({50, 25, 0, 255})) << "the centre, a quarter of the way";
    for (int i = 1; i <= 4; ++i) {
        EXPECT_EQ(mesh[i].col, packed(mesh[i].pos.y == 10 ? top : Colour{100, 50, 0, 255})) << i;
    }
}

TEST_F(KitFrame, TheOsIconIsALaptopOnlyForMacos) {
    struct Case {
        std::string_view name;
        float bottom;  // below the centre: the laptop's filled base, or the
                       // monitor's foot line of 2.6 (the toolkit draws lines
                       // through pixel centres, half a point lower)
    };
    for (const Case& c :
         {Case{"MacOS", 30}, Case{"macos", 30}, Case{"macOS 14", 40.8F}, Case{"windows", 40.8F}, Case{"", 40.8F}}) {
        const ImDrawList& list = frame([&] { draw_os_icon(*ImGui::GetWindowDrawList(), 200, 100, 100, c.name); });
        EXPECT_NEAR(bounds(list, white).Max.y - 100, c.bottom, 1e-3) << c.name;
    }
}

TEST_F(KitFrame, ATransparentColourDrawsNoStroke) {
    constexpr Colour none{0, 0, 0, 0};
    EXPECT_EQ(stroke(1.5F, none).width, 0);
    EXPECT_EQ(stroke(1.5F, {0, 0, 0, 1}).width, 1.5F);
    const int before = frame([] {}).VtxBuffer.Size;
    const ImDrawList& list = frame([&] {
        ImDrawList& p = *ImGui::GetWindowDrawList();
        draw_star_icon(p, 50, 50, 10, none, false);
        draw_document_icon(p, 50, 50, 10, none);
        draw_arrow_icon(p, 50, 50, none, true);
    });
    EXPECT_EQ(list.VtxBuffer.Size, before);
}

TEST_F(KitFrame, TheSwitchRestsElevenAndAHalfFromItsEdgeAndFlipsOnAClick) {
    bool on = false;
    const auto knob_x = [&](std::vector<qel_cizici::InputEvent> events = {}) {
        return bounds(frame([&] { toggle_switch(ui_, on); }, std::move(events)), white).GetCenter().x;
    };
    EXPECT_FLOAT_EQ(knob_x(), 11.5F);
    knob_x({qel_cizici::PointerMoved{20, 11}, qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
    EXPECT_FALSE(on) << "a press alone";
    knob_x({qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
    EXPECT_TRUE(on);
    std::this_thread::sleep_for(std::chrono::duration<float>(animation_seconds * 1.5F));
    knob_x();  // the slide ends in the frame after its time is up
    EXPECT_FLOAT_EQ(knob_x(), 40 - 11.5F);
}

// The adapter turns the toolkit's keyboard navigation on for every window.
TEST_F(KitFrame, TheFocusedSwitchFlipsOnKeyboardActivation) {
    bool on = false;
    const auto press = [&](std::uint16_t scancode) {
        frame([&] { toggle_switch(ui_, on); }, {qel_cizici::KeyEvent{scancode, true, {}}});
        frame([&] { toggle_switch(ui_, on); }, {qel_cizici::KeyEvent{scancode, false, {}}});
    };
    frame([&] { toggle_switch(ui_, on); });
    constexpr std::uint16_t down = 81;  // scancodes
    constexpr std::uint16_t space = 44;
    press(down);  // the keyboard takes the focus to the switch
    EXPECT_FALSE(on);
    press(space);
    EXPECT_TRUE(on);
}

// A caption's letters are 0.9 apart beyond their advances, but an Arabic
// caption's stay joined.
TEST_F(KitFrame, CaptionsSpaceTheirLettersUnlessTheyJoin) {
    for (const auto& [text, spacing] : {std::pair{"Adres", 0.9F}, {"\u0639\u0646\u0648\u0627\u0646", 0.0F}}) {
        float width = 0;
        float natural = 0;
        frame([&] {
            caption_text(ui_, red, text);
            width = ImGui::GetItemRectSize().x;
            const std::string& shown = ui_.shown(text);
            natural =
                ui_.font({bold_family, 11})->CalcTextSizeA(11, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x;
        });
        EXPECT_NEAR(width, natural + spacing * 4, 1e-3) << text;
    }
}

TEST(KitPaint, EaseOutCubic) {
    EXPECT_EQ(ease_out_cubic(0), 0);
    EXPECT_EQ(ease_out_cubic(0.5F), 0.875F);
    EXPECT_EQ(ease_out_cubic(1), 1);
}

TEST_F(KitFrame, FullWidthRowsRunRightToLeftOnRightToLeftPages) {
    for (const bool rtl : {false, true}) {
        ui_.right_to_left = rtl;
        float first = 0;
        float second = 0;
        frame([&] {
            full_width_row(ui_, [&] {
                ui_.place({50, 20});
                first = ImGui::GetCursorScreenPos().x;
                ImGui::Dummy({50, 20});
                ui_.place({30, 20});
                second = ImGui::GetCursorScreenPos().x;
                ImGui::Dummy({30, 20});
            });
        });
        EXPECT_EQ(first, rtl ? 350 : 0) << rtl;
        EXPECT_EQ(second, rtl ? 312 : 58) << rtl;
    }
}

TEST_F(KitFrame, TheGalleryDrawsInEveryScript) {
    dil::dil_sec("ar");
    Ui ui{context_, *brand::BRAND, tema_uygula(context_)};
    GalleryState state;
    for (int i = 0; i < 3; ++i) {  // the fonts asked for are built for the next frame
        EXPECT_GT(frame([&] { draw_gallery(ui, state); }).VtxBuffer.Size, 0);
    }
    dil::dil_sec("tr");
}

}  // namespace
}  // namespace norvale::kit
