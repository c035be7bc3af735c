// Frames of the toolkit run headless: the dialogs' modal layer with input
// injected where its items lie, and the functions the other windows use.
#include <gtest/gtest.h>

#include <imgui.h>
#include <imgui_internal.h>

#include <functional>
#include <string>
#include <vector>

#include "app/kit/widgets.hpp"
#include "app/main_ui/modal.hpp"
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

    Modal modal(const brand::Brand& b) {
        return {.id = id, .look = modal_look(b, 0), .width = width, .body = [this] {
                    if (ImGui::Button(("ok##" + id).c_str(), {width, 40})) ++clicks;
                    button = {ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
                }};
    }
};

TEST_F(HeadlessFrame, OnlyTheLastDialogShownTakesThePointer) {
    Dialog lower{.id = "##alt", .width = 500};
    Dialog upper{.id = "##ust", .width = 100};
    const auto both = [&] {
        const std::vector<Modal> shown = {lower.modal(ui_.brand()), upper.modal(ui_.brand())};
        show_modals(shown);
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
        const std::vector<Modal> shown = {lower.modal(ui_.brand())};
        show_modals(shown);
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

TEST_F(HeadlessFrame, NoInstitutionSessionErrorIsTranslatedAndTheEmptyCellAsksNobody) {
    EXPECT_EQ(no_kurum_session_error().text(), "Kurumsal oturum açık değil");
    dil::dil_sec("en");
    EXPECT_EQ(no_kurum_session_error().text(), "No institution session is open");
    request_main_repaint();  // no main window in this process: nothing happens
}

}  // namespace
}  // namespace norvale::main_ui
