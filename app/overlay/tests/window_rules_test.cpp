#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <optional>
#include <string>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/overlay/row.hpp"
#include "app/overlay/window.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::overlay {
namespace {

Durum with(std::size_t copies, bool ses, bool mikrofon) {
    Item item;
    item.total = 1;
    return {std::vector<Item>(copies, item), ses, mikrofon};
}

// The window follows its content: its height, its header and its sound row.
TEST(OverlayRules, HeightHeaderAndSoundRowFollowTheState) {
    struct Case {
        Durum durum;
        float height;
        std::string header;
        std::optional<std::string> audio;
    };
    const std::string copying = "Norvale · Uzak bağlantı üzerinden dosya kopyalanıyor";
    const std::string connected = "Norvale · Uzak bağlantı sürüyor";
    const std::vector<Case> cases{
        {with(0, false, false), 58, connected, std::nullopt},
        {with(0, true, true), 84, connected, "Sesiniz paylaşılıyor · mikrofon açık"},
        {with(0, false, true), 84, connected, "Mikrofon açık"},
        {with(1, false, false), 140, copying, std::nullopt},
        {with(2, false, false), 236, copying, std::nullopt},
        {with(2, true, false), 262, copying, "Sesiniz paylaşılıyor"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(overlay_height(c.durum), c.height) << c.durum.items.size();
        EXPECT_EQ(header_text(!c.durum.items.empty()), c.header);
        const auto audio = audio_text(c.durum.ses, c.durum.mikrofon);
        EXPECT_EQ(audio ? std::optional<std::string>(*audio) : std::nullopt, c.audio);
    }
}

// Centred near the top of its monitor, never left of it.
TEST(OverlayRules, PlacedAtTheTopCentreOfItsMonitor) {
    EXPECT_EQ(overlay_position(0, 0, 1920), (Position{725, 34}));
    EXPECT_EQ(overlay_position(0, 0, 400), (Position{0, 34}));
    EXPECT_EQ(overlay_position(1920, 100, 1280), (Position{2325, 134}));
}

// A long-lived overlay draws its rows from a new copy of its state every
// frame: the rows are named by their place, so the toolkit makes no new
// windows for them.
TEST(OverlayRow, ARowDrawnFromANewCopyEachFrameMakesNoNewWindows) {
    qel_cizici::UiContext context;
    kit::Ui ui(context, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false)));
    std::vector<std::vector<Item>> copies;  // all kept, so each frame's rows lie elsewhere
    const auto pass = [&] {
        copies.push_back(with(2, false, false).items);
        context.run_pass({ui_yazilim::Rect{0, 0, window_width, 300}, {}}, 1, [&] {
            ImGui::Begin("satirlar");
            for (std::size_t i = 0; i < copies.back().size(); ++i) {
                ImGui::PushID(static_cast<int>(i));
                layout_row(ui, copies.back()[i], {{255, 255, 255, 255}, {}, {}, {}});
                ImGui::PopID();
            }
            ImGui::End();
        });
    };
    pass();
    const int windows = context.imgui()->Windows.Size;
    for (int i = 0; i < 10; ++i) pass();
    EXPECT_EQ(context.imgui()->Windows.Size, windows);
}

}  // namespace
}  // namespace norvale::overlay
