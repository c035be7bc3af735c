// The ended panel's password row in frames of a headless toolkit context.
#include "app/viewer_ui/panels.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include "qel-cizici/arayuz/context.hpp"

namespace norvale::viewer_ui {
namespace {

class PasswordRow : public ::testing::Test {
protected:
    PasswordRow() { ImGui::SetCurrentContext(context_.imgui()); }

    // One frame of the row; whether it reported Enter.
    bool frame(std::vector<qel_cizici::InputEvent> events = {}, bool enter = false) {
        bool entered = false;
        context_.run_pass({ui_yazilim::Rect{0, 0, 600, 200}, std::move(events)}, 1, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({600, 200});
            ImGui::Begin("test", nullptr, ImGuiWindowFlags_NoDecoration);
            entered =
                password_row(kit_, ui_, {.enter_pressed = enter, .clipboard_text = [this] { return clipboard_; }});
            paste_button_ = ImGui::GetItemRectMin();
            ImGui::End();
        });
        return entered;
    }

    bool field_active() const {
        const ImGuiContext& g = *ImGui::GetCurrentContext();
        return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
    }

    // A click: pressed in one frame, released in the next.
    void click(ImVec2 at) {
        frame({qel_cizici::PointerMoved{at.x, at.y},
               qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
        frame({qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
    }

    qel_cizici::UiContext context_;
    kit::Ui kit_{context_, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
    ViewerUi ui_ = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    std::optional<std::string> clipboard_;
    ImVec2 paste_button_;
};

const qel_cizici::KeyEvent enter_key{SDL_SCANCODE_RETURN, true, {}};

TEST_F(PasswordRow, TheFieldTakesTheKeyboardOnceAndEnterAfterTypingRetries) {
    ui_.focus_password = true;
    frame();
    frame();
    EXPECT_TRUE(field_active());
    EXPECT_FALSE(ui_.focus_password);
    frame({qel_cizici::TextEvent{"abc"}});
    EXPECT_EQ(ui_.password, "abc");
    EXPECT_TRUE(frame({enter_key}, true));
    EXPECT_FALSE(field_active());
    // The request was used: later frames leave the keyboard where it is.
    frame();
    EXPECT_FALSE(field_active());
}

TEST_F(PasswordRow, AClickElsewhereAfterTypingDoesNotRetry) {
    ui_.focus_password = true;
    frame();
    frame({qel_cizici::TextEvent{"abc"}});
    EXPECT_FALSE(frame(
        {qel_cizici::PointerMoved{590, 190}, qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}}));
    EXPECT_FALSE(field_active());
}

TEST_F(PasswordRow, PasteReplacesThePasswordWithTheTrimmedClipboardText) {
    ui_.password = "eski";
    frame();
    clipboard_ = "  yeni parola\n";
    click({paste_button_.x + 5, paste_button_.y + 5});
    EXPECT_EQ(ui_.password, "yeni parola");
    clipboard_.reset();  // no text: nothing changes
    click({paste_button_.x + 5, paste_button_.y + 5});
    EXPECT_EQ(ui_.password, "yeni parola");
}

}  // namespace
}  // namespace norvale::viewer_ui
