// The device card and the device dialogs driven through headless frames:
// which of a card's controls a click reaches and what its right-click menu
// gives, the quick-connect bar's blanks, Enter and Escape in the connect
// dialog and its paste link, Escape against "Kaydet" in the editor, its
// buttons in view in a low window, and the delete question that Escape does
// not answer.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstdlib>
#include <optional>
#include <string_view>
#include <vector>

#include "app/kit/modal.hpp"
#include "app/main_ui/connect_dialog.hpp"
#include "app/main_ui/delete_confirm.hpp"
#include "app/main_ui/device_card.hpp"
#include "app/main_ui/device_editor.hpp"
#include "app/main_ui/devices_page.hpp"
#include "app/main_ui/tests/headless_frame.hpp"

namespace norvale::main_ui {
namespace {

constexpr std::uint16_t return_key = 40;
constexpr std::uint16_t escape_key = 41;

qel_cizici::InputEvent key(std::uint16_t scancode, bool pressed) { return qel_cizici::KeyEvent{scancode, pressed, {}}; }

class DeviceFrames : public HeadlessFrame {
protected:
    DeviceFrames() {
        screen_height = 1000;
        device.key = "k1";
        device.name = "Ofis";
        device.target = "123456789";
    }

    // One dialog of `width` as the frame shows it; whether it asked for the
    // next frame at once goes to `settling`.
    std::function<void()> dialog(const std::string& id, float width, float margin, std::function<void()> body) {
        return [this, id, width, margin, body = std::move(body)] {
            const std::vector<kit::Modal> shown{
                {.id = id, .look = kit::modal_look(ui_.brand(), margin), .width = width, .body = body}};
            settling = kit::show_modals(shown);
        };
    }
    // The id of the kit's button `text` in the window `window`.
    static ImGuiID button_id(const std::string& window, std::string_view text) {
        const ImGuiWindow* found = ImGui::FindWindowByName(window.c_str());
        if (found == nullptr) return 0;
        return ImHashStr("button", 0, ImHashStr(text.data(), text.size(), found->ID));
    }
    // Where the pointer, moved down the column at `x` from `top`, first
    // hovers `id`.
    std::optional<ImVec2> find(ImGuiID id, float x, const std::function<void()>& body, float top = 0) {
        for (float y = top; y < screen_height; y += 4) {
            pass(body, {qel_cizici::PointerMoved{x, y}});
            if (GImGui->HoveredId == id) return ImVec2{x, y};
        }
        return std::nullopt;
    }
    // Where the pointer, moved down the column at `x`, first turns into
    // `cursor`.
    std::optional<ImVec2> find_cursor(ImGuiMouseCursor cursor, float x, const std::function<void()>& body) {
        for (float y = 0; y < screen_height; y += 4) {
            pass(body, {qel_cizici::PointerMoved{x, y}});
            if (ImGui::GetMouseCursor() == cursor) return ImVec2{x, y};
        }
        return std::nullopt;
    }
    // The card in a window of its own, what it reported added to `reported`.
    std::function<void()> card_frame(std::vector<CardAction>& reported) {
        return [this, &reported] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 400});
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
            ImGui::Begin("kartlar", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::PopStyleVar();
            if (const auto action = device_card(ui_, device, OnlineState::online, 0)) reported.push_back(*action);
            ImGui::End();
        };
    }

    config::SavedDevice device;
    bool settling = false;
};

TEST_F(DeviceFrames, AClickReachesTheStarTheMenuOrTheCardAlone) {
    std::vector<CardAction> reported;
    const auto card = card_frame(reported);
    pass(card);
    click_at({184, 20}, card);   // the star, over the card
    click_at({184, 128}, card);  // the menu button
    click_at({60, 170}, card);   // the card itself
    click_at({300, 300}, card);  // beside it
    EXPECT_EQ(reported, (std::vector<CardAction>{CardAction::toggle_favorite, CardAction::edit, CardAction::connect}));
}

// Each of the right-click menu's choices gives the action its button gives,
// alone, though the menu lies over the card.
TEST_F(DeviceFrames, TheRightClickMenuGivesTheButtonsActions) {
    struct Case {
        std::string_view choice;
        CardAction action;
    };
    const Case cases[] = {{"Bağlan", CardAction::connect},
                          {"Favorilere ekle", CardAction::toggle_favorite},
                          {"Düzenle…", CardAction::edit},
                          {"Sil", CardAction::remove}};
    for (const auto& [choice, action] : cases) {
        SCOPED_TRACE(choice);
        std::vector<CardAction> reported;
        const auto card = card_frame(reported);
        const ImVec2 on_card{40, 60};
        pass(card, {qel_cizici::PointerMoved{on_card.x, on_card.y}});
        pass(card, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::secondary, true, {}}});
        pass(card, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::secondary, false, {}}});
        pass(card);
        ASSERT_FALSE(GImGui->OpenPopupStack.empty());
        const ImGuiWindow* menu = GImGui->OpenPopupStack.back().Window;
        ASSERT_NE(menu, nullptr);
        const ImGuiID item = ImHashStr(choice.data(), choice.size(), menu->IDStack.front());
        const auto at = find(item, on_card.x + 20, card, on_card.y);
        ASSERT_TRUE(at);
        click_at(*at, card);
        EXPECT_EQ(reported, std::vector<CardAction>{action});
        EXPECT_TRUE(GImGui->OpenPopupStack.empty());
    }
}

TEST_F(DeviceFrames, QuickConnectOpensTheDialogForATargetAndKeepsBlanks) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "the dialog reads the keyring";
    DevicePages pages;
    const std::vector<config::SavedDevice> devices{device};
    const auto bar = [&] {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::SetNextWindowSize({800, 200});
        ImGui::Begin("cubuk", nullptr, ImGuiWindowFlags_NoDecoration);
        quick_connect_bar(ui_, pages, devices);
        ImGui::End();
    };
    pass(bar);
    const ImGuiID field = ImGui::FindWindowByName("cubuk")->GetID("##hizli-baglan");
    const auto at = find(field, 600, bar);
    ASSERT_TRUE(at);
    click_at(*at, bar);
    pass(bar, {qel_cizici::TextEvent{"   "}});
    pass(bar, {key(return_key, true)});
    pass(bar, {key(return_key, false)});
    EXPECT_FALSE(pages.connect_dialog);
    EXPECT_EQ(pages.connect_target, "   ");

    click_at(*at, bar);
    pass(bar, {qel_cizici::TextEvent{"123 456 789"}});
    pass(bar, {key(return_key, true)});
    ASSERT_TRUE(pages.connect_dialog);
    EXPECT_EQ(pages.connect_dialog->target, "123456789");  // the saved device's own form
    EXPECT_EQ(pages.connect_dialog->name, "Ofis");
    EXPECT_TRUE(pages.connect_target.empty());
}

TEST_F(DeviceFrames, EnterInThePasswordConnectsEvenWithEscapeAndEscapeAloneCancels) {
    ConnectDialog state{.target = "123456789", .name = "Ofis", .focus_password = true};
    std::vector<ConnectAnswer> answers;
    bool escape = false;
    const auto shown = dialog("##baglan", connect_dialog_width, 0, [&] {
        const auto answer = connect_dialog(ui_, state, escape, [] { return std::string("panodaki"); });
        if (answer != ConnectAnswer::none) answers.push_back(answer);
    });
    pass(shown);  // the field takes the focus once
    EXPECT_FALSE(state.focus_password);
    pass(shown);
    pass(shown, {qel_cizici::TextEvent{"pw1 "}});
    EXPECT_EQ(state.password, "pw1 ");
    escape = true;
    pass(shown, {key(return_key, true), key(escape_key, true)});
    EXPECT_EQ(answers, std::vector<ConnectAnswer>{ConnectAnswer::connect});
    EXPECT_EQ(state.password, "pw1 ");
    answers.clear();
    escape = false;
    pass(shown, {key(return_key, false), key(escape_key, false)});
    escape = true;
    pass(shown, {key(escape_key, true)});
    EXPECT_EQ(answers, std::vector<ConnectAnswer>{ConnectAnswer::cancel});
}

// "Panodan yapıştır" puts the clipboard's text over what was typed as it
// is (blanks too), less a line break it ends with, since the password goes
// to the viewer as one line; a clipboard with nothing else changes nothing.
TEST_F(DeviceFrames, PastingPutsTheClipboardIntoThePasswordLessItsLineBreak) {
    struct Case {
        std::string clipboard;
        std::string password;
    };
    const Case cases[] = {{"  pw2 \n", "  pw2 "}, {"a b\r\n", "a b"}, {"\r\n", "yazılan"}, {"", "yazılan"}};
    for (const auto& [clipboard, password] : cases) {
        SCOPED_TRACE(testing::PrintToString(clipboard));
        ConnectDialog state{.target = "123456789", .password = "yazılan"};
        const auto shown = dialog("##baglan", connect_dialog_width, 0,
                                  [&] { (void)connect_dialog(ui_, state, false, [&] { return clipboard; }); });
        pass(shown);
        // The link is the first thing under the pointer that offers a hand
        // below the field's text cursor, at the dialog's reading edge.
        const auto link = find_cursor(ImGuiMouseCursor_Hand, 400 - 200 + 22 + 8, shown);
        ASSERT_TRUE(link);
        click_at(*link, shown);
        EXPECT_EQ(state.password, password);
    }
}

TEST_F(DeviceFrames, EscapeWithKaydetClosesTheEditorUnsavedAndSilAsksFirst) {
    DeviceEditor editor{.name = "Ofis", .target = "123456789", .key = "k1"};
    std::vector<EditorAnswer> answers;
    bool escape = false;
    const auto shown = dialog("##cihaz-duzenle", device_editor_width, 0, [&] {
        const auto answer = device_editor(ui_, editor, escape);
        if (answer != EditorAnswer::none) answers.push_back(answer);
    });
    pass(shown);
    pass(shown);
    const auto save = find(button_id("##cihaz-duzenle", "Kaydet"), 400 + 220 - 22 - 48, shown);
    ASSERT_TRUE(save);
    click_at(*save, shown);
    EXPECT_EQ(answers, std::vector<EditorAnswer>{EditorAnswer::save});
    answers.clear();
    pass(shown, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
    escape = true;
    pass(shown, {qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
    EXPECT_EQ(answers, std::vector<EditorAnswer>{EditorAnswer::cancel});
    escape = false;
    answers.clear();
    const auto remove = find(button_id("##cihaz-duzenle", "Sil"), 400 - 220 + 30, shown);
    ASSERT_TRUE(remove);
    click_at(*remove, shown);
    EXPECT_EQ(answers, std::vector<EditorAnswer>{EditorAnswer::remove});

    editor.key.reset();  // adding: no "Sil"
    pass(shown);
    EXPECT_FALSE(find(button_id("##cihaz-duzenle", "Sil"), 400 - 220 + 30, shown));
}

// The editor at its tallest (a saved password's extra row, an error shown)
// in the smallest window allowed and in the default one: each of its
// buttons is on screen without scrolling, and a click gives its answer.
TEST_F(DeviceFrames, TheEditorsButtonsStayOnScreenInTheSmallestAndTheDefaultWindow) {
    struct Button {
        std::string_view text;
        float from_centre;  // the column the pointer moves down
        EditorAnswer answer;
    };
    const Button buttons[] = {{"Kaydet", 220 - 22 - 48, EditorAnswer::save},
                              {"Vazgeç", 220 - 22 - 96 - 8 - 48, EditorAnswer::cancel},
                              {"Sil", -220 + 30, EditorAnswer::remove}};
    for (const ImVec2 size : {ImVec2{820, 580}, ImVec2{1000, 700}}) {
        screen_width = size.x;
        screen_height = size.y;
        DeviceEditor editor{.name = "Ofis",
                            .target = "123456789",
                            .key = "k1",
                            .error = "Bu adres kütüphanede zaten kayıtlı.",
                            .password_saved = true};
        std::vector<EditorAnswer> answers;
        const auto shown = dialog("##cihaz-duzenle", device_editor_width, 0, [&] {
            const auto answer = device_editor(ui_, editor, false);
            if (answer != EditorAnswer::none) answers.push_back(answer);
        });
        pass(shown);
        pass(shown);
        for (const auto& [text, from_centre, answer] : buttons) {
            SCOPED_TRACE(testing::Message() << size.x << "x" << size.y << " " << text);
            const auto at = find(button_id("##cihaz-duzenle", text), size.x / 2 + from_centre, shown);
            ASSERT_TRUE(at);
            answers.clear();
            click_at(*at, shown);
            EXPECT_EQ(answers, std::vector<EditorAnswer>{answer});
        }
    }
}

// Each device dialog, opened in a window that draws only on demand, asks
// for frames at once until it has the size it keeps, and then no more: a
// dialog drawn half laid out (the editor's fields not yet shown, its
// buttons where they will not stay) would wait for the window's next idle
// frame.
TEST_F(DeviceFrames, AnOpenedDialogAsksForFramesUntilItHoldsItsSize) {
    screen_width = 1000;
    screen_height = 700;
    DeviceEditor editor{.name = "Ofis", .target = "123456789", .key = "k1", .password_saved = true};
    ConnectDialog connect{.target = "123456789", .name = "Ofis", .focus_password = true};
    struct Case {
        std::string id;
        float width;
        float margin;
        std::function<void()> body;
    };
    const Case cases[] = {{"##cihaz-duzenle", device_editor_width, 0, [&] { (void)device_editor(ui_, editor, false); }},
                          {"##baglan", connect_dialog_width, 0,
                           [&] { (void)connect_dialog(ui_, connect, false, [] { return std::string(); }); }},
                          {"##cihaz-sil", delete_confirm_width, 22, [&] { (void)delete_confirmation(ui_, "Ofis"); }}};
    for (const auto& [id, width, margin, body] : cases) {
        SCOPED_TRACE(id);
        const auto shown = dialog(id, width, margin, body);
        int frames = 1;
        for (pass(shown); settling && frames < 10; ++frames) pass(shown);
        EXPECT_FALSE(settling);
        const ImGuiWindow* window = ImGui::FindWindowByName(id.c_str());
        ASSERT_NE(window, nullptr);
        const ImVec2 size = window->Size;
        for (int i = 0; i < 3; ++i) pass(shown);
        EXPECT_EQ(window->Size.x, size.x);
        EXPECT_EQ(window->Size.y, size.y);
        EXPECT_FALSE(settling);
        pass([] {});  // closed, for the next case
    }
}

TEST_F(DeviceFrames, TheDeleteQuestionIgnoresEscape) {
    std::vector<DeleteAnswer> answers;
    const auto shown = dialog("##cihaz-sil", delete_confirm_width, 22, [&] {
        const auto answer = delete_confirmation(ui_, "Ofis");
        if (answer != DeleteAnswer::none) answers.push_back(answer);
    });
    pass(shown);
    pass(shown, {key(escape_key, true)});
    pass(shown, {key(escape_key, false)});
    EXPECT_TRUE(answers.empty());
    const auto confirm = find(button_id("##cihaz-sil", "Sil"), 400 + 90, shown);
    ASSERT_TRUE(confirm);
    click_at(*confirm, shown);
    EXPECT_EQ(answers, std::vector<DeleteAnswer>{DeleteAnswer::confirm});
}

}  // namespace
}  // namespace norvale::main_ui
