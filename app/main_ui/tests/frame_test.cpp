// Frames of the toolkit run headless: the dialogs' modal layer with input
// injected where its items lie, and the functions the other windows use.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/modal.hpp"
#include "app/kit/widgets.hpp"
#include "app/main_ui/connected_viewers.hpp"
#include "app/main_ui/permission_editor.hpp"
#include "app/main_ui/services.hpp"
#include "app/main_ui/tests/headless_frame.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::main_ui {
namespace {

// A dialog as wide as `width` with one button filling it; records the
// button's place and its clicks.
struct Dialog {
    std::string id;
    float width = 0;
    ImRect button{};
    int clicks = 0;

    kit::Modal modal(const brand::Brand& b) {
        return {.id = id, .look = kit::modal_look(b, 0), .width = width, .body = [this] {
                    if (ImGui::Button(("ok##" + id).c_str(), {width, 40})) ++clicks;
                    button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                }};
    }
};

TEST_F(HeadlessFrame, OnlyTheLastDialogShownTakesThePointer) {
    Dialog lower{.id = "##alt", .width = 500};
    Dialog upper{.id = "##ust", .width = 100};
    const auto both = [&] {
        const std::vector<kit::Modal> shown = {lower.modal(ui_.brand()), upper.modal(ui_.brand())};
        kit::show_modals(shown);
    };
    pass(both);
    pass(both);  // sized from the first frame's content
    const ImVec2 on_lower_only{lower.button.Min.x + 20, lower.button.GetCenter().y};
    ASSERT_FALSE(upper.button.Contains(on_lower_only));
    click_at(on_lower_only, both);
    EXPECT_EQ(lower.clicks, 0) << "the upper dialog's backdrop covers the lower one";
    click_at(upper.button.GetCenter(), both);
    EXPECT_EQ(upper.clicks, 1);

    const auto lower_alone = [&] {
        const std::vector<kit::Modal> shown = {lower.modal(ui_.brand())};
        kit::show_modals(shown);
    };
    pass(lower_alone);
    click_at(on_lower_only, lower_alone);
    EXPECT_EQ(lower.clicks, 1);
}

TEST_F(HeadlessFrame, QueueRowsAddOneRowPerEntryAndNothingForAnEmptyQueue) {
    std::vector<kuyruk::KuyrukOgesi> painted;
    std::vector<float> tops;
    const auto rows = [&](std::span<const kuyruk::KuyrukOgesi> entries) {
        float before = 0;
        float after = 0;
        pass([&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 300});
            ImGui::Begin("kuyruk", nullptr, ImGuiWindowFlags_NoDecoration);
            before = ImGui::GetCursorPosY();
            queue_rows(ui_, entries, [&](const kuyruk::KuyrukOgesi& entry) {
                painted.push_back(entry);
                tops.push_back(ImGui::GetCursorScreenPos().y);
            });
            after = ImGui::GetCursorPosY();
            ImGui::End();
        });
        return after - before;
    };
    EXPECT_EQ(rows({}), 0.0F);
    EXPECT_TRUE(painted.empty());
    std::vector<kuyruk::KuyrukOgesi> entries(3);
    for (std::size_t i = 0; i < entries.size(); ++i) entries[i].ad = "dosya-" + std::to_string(i);
    const float height = rows(entries);
    ASSERT_EQ(painted.size(), 3U);
    EXPECT_EQ(painted[2].ad, "dosya-2");
    EXPECT_LT(tops[0], tops[1]);
    EXPECT_GE(height, 3 * ui_.theme().widget_height);
}

// `body` in a window at the origin; the top left of its content and its
// width.
std::pair<ImVec2, float> in_window(const std::function<void()>& body) {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({600, 500});
    ImGui::Begin("izinler", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    body();
    ImGui::End();
    return {top, width};
}

// A flip proposes the changed set and nothing else; the switches keep
// showing what the host reported until it reports the change.
TEST_F(HeadlessFrame, ASessionSwitchProposesTheSetWithThatOneFlagChanged) {
    IncomingSession session{.session_id = 42};
    session.perms = {.view = true, .input = true, .clipboard = true, .restart = false};
    std::vector<std::optional<PermChange>> proposed;
    ImVec2 top{};
    const auto editor = [&] { top = in_window([&] { proposed.push_back(session_perms_editor(ui_, session)); }).first; };
    pass(editor);
    // The switch of "Yeniden başlatma", the seventh row, at its row's start.
    const float pitch = ui_.theme().widget_height + ImGui::GetStyle().ItemSpacing.y;
    const ImVec2 restart_switch{top.x + 20, top.y + 6 * pitch + ui_.theme().widget_height / 2};
    proposed.clear();
    click_at(restart_switch, editor);
    proto::SessionPerms expected = session.perms;
    expected.restart = true;
    EXPECT_EQ(std::ranges::count(proposed, std::optional(PermChange{42, expected})), 1);
    EXPECT_EQ(std::ranges::count(proposed, std::optional<PermChange>{}), 2);
    proposed.clear();
    click_at(restart_switch, editor);
    EXPECT_EQ(std::ranges::count(proposed, std::optional(PermChange{42, expected})), 1)
        << "the switch still shows the reported set";
}

// Each column's switch writes its own set only.
TEST_F(HeadlessFrame, ATableSwitchChangesOnlyItsOwnSet) {
    proto::SessionPerms approval{.clipboard = true};
    proto::SessionPerms unattended{.clipboard = true};
    const PermissionRow& clipboard = permission_rows[1];
    ASSERT_EQ(clipboard.key, "clipboard");
    std::pair<ImVec2, float> area{};
    const auto row = [&] { area = in_window([&] { perm_sets_row(ui_, clipboard, approval, unattended); }); };
    pass(row);
    const float middle = area.first.y + ui_.theme().widget_height / 2;
    const float far_edge = area.first.x + area.second;
    click_at({far_edge - 20, middle}, row);  // the far edge's switch: the permanent password's sessions
    EXPECT_FALSE(unattended.clipboard);
    EXPECT_TRUE(approval.clipboard);
    EXPECT_EQ(unattended, proto::SessionPerms{});
}

// The microphone of a viewer's row, found by its hover text (the row's
// only one), asks for the opposite of its state, and nothing without the
// session's permission; "Bağlantıyı Kes" at the far edge asks once.
TEST_F(HeadlessFrame, AViewersRowAsksToDisconnectAndForTheOppositeMicrophoneState) {
    IncomingSession session{.session_id = 7};
    session.perms.audio_in = true;
    std::vector<SessionRequests> asked;
    std::pair<ImVec2, float> area{};
    const auto card = [&] {
        area = in_window([&] { asked.push_back(connected_viewers_card(ui_, std::span(&session, 1), Clock::now())); });
    };
    pass(card);
    std::optional<ImVec2> microphone;
    for (float y = area.first.y + 6; y < area.first.y + 50 && !microphone; y += 4) {
        for (float x = area.first.x + area.second; x > area.first.x && !microphone; x -= 3) {
            pass(card, {qel_cizici::PointerMoved{x, y}});
            const ImGuiWindow* tooltip = ImGui::FindWindowByName("##Tooltip_00");
            if (tooltip != nullptr && tooltip->Active) microphone = ImVec2{x, y};
        }
    }
    ASSERT_TRUE(microphone.has_value());
    const auto microphone_asks = [&] {
        asked.clear();
        click_at(*microphone, card);
        std::vector<MicrophoneRequest> requests;
        for (const SessionRequests& frame : asked) {
            if (frame.microphone) requests.push_back(*frame.microphone);
        }
        return requests;
    };
    EXPECT_EQ(microphone_asks(), (std::vector<MicrophoneRequest>{{7, true}}));
    session.audio_mic = true;
    EXPECT_EQ(microphone_asks(), (std::vector<MicrophoneRequest>{{7, false}}));
    session.perms.audio_in = false;
    EXPECT_EQ(microphone_asks(), std::vector<MicrophoneRequest>{}) << "disabled without the permission";

    asked.clear();
    click_at({area.first.x + area.second - 10, microphone->y}, card);
    EXPECT_EQ(std::ranges::count_if(asked, [](const SessionRequests& r) { return r.disconnect == 7U; }), 1);
    EXPECT_TRUE(std::ranges::none_of(asked, [](const SessionRequests& r) { return r.microphone.has_value(); }));
}

TEST_F(HeadlessFrame, NoInstitutionSessionErrorIsTranslatedAndTheEmptyCellAsksNobody) {
    EXPECT_EQ(no_kurum_session_error().text(), "Kurumsal oturum açık değil");
    dil::dil_sec("en");
    EXPECT_EQ(no_kurum_session_error().text(), "No institution session is open");
    request_main_repaint();  // no main window in this process: nothing happens
}

}  // namespace
}  // namespace norvale::main_ui
