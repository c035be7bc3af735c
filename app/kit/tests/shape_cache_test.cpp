// The window's shape cache draws exactly what building the shapes anew
// draws: frame by frame, a window whose cache is kept is compared with the
// same window whose cache starts empty each frame, while the inputs change
// and the font atlas is built again.
#include "app/kit/shape_cache.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/widgets.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::kit {
namespace {

// A window's draw list as bytes, for comparing two frames exactly.
struct Drawn {
    std::vector<ImDrawVert> vertices;
    std::vector<ImDrawIdx> indices;

    bool operator==(const Drawn& other) const {
        return vertices.size() == other.vertices.size() && indices == other.indices &&
               std::memcmp(vertices.data(), other.vertices.data(), vertices.size() * sizeof(ImDrawVert)) == 0;
    }
};

// One window with its `Ui`, made anew before every frame when `fresh`.
class Window {
public:
    explicit Window(bool fresh) : fresh_(fresh) {}

    Drawn frame(const std::function<void(Ui&)>& body) {
        if (fresh_ || !ui_) ui_.emplace(context_, *brand::BRAND, theme_from(*brand::BRAND, preset_style(false)));
        Drawn drawn;
        context_.run_pass({ui_yazilim::Rect{0, 0, 400, 300}, {}}, 1, [&] {
            ImGui::SetNextWindowPos({0, 0});
            ImGui::SetNextWindowSize({400, 300});
            ImGui::Begin("cache", nullptr, ImGuiWindowFlags_NoDecoration);
            body(*ui_);
            const ImDrawList& list = *ImGui::GetWindowDrawList();
            drawn.vertices.assign(list.VtxBuffer.begin(), list.VtxBuffer.end());
            drawn.indices.assign(list.IdxBuffer.begin(), list.IdxBuffer.end());
            ImGui::End();
        });
        return drawn;
    }

    // During a frame.
    static std::size_t vertices_kept() { return ShapeCache::of_current_window()->vertices_kept(); }

private:
    qel_cizici::UiContext context_;
    std::optional<Ui> ui_;
    bool fresh_;
};

// What a frame draws: a few of each kind of cached shape, from inputs
// that the steps below change one at a time.
struct Inputs {
    float fraction = 0.25F;
    Colour ink{20, 40, 200, 255};
    std::string text = "Bağlan";
    float x = 40;
    float font_size = 13;
};

void draw(Ui& ui, const Inputs& in) {
    progress_bar(ui, in.fraction, in.ink, ui.brand().border);
    filled_button(ui, in.ink, ui.brand().primary_text, in.text);
    caption_text(ui, in.ink, in.text);
    bold_label(ui, in.text, in.font_size, in.ink);
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    draw_star_icon(painter, in.x, 200, 11, in.ink, true);
    draw_refresh_icon(painter, in.x + 30, 200, 9, in.ink);
    fill_gradient_rounded_rect(painter, {{in.x, 240}, {in.x + 28, 268}}, 8, 2, in.ink, ui.brand().accent);
}

TEST(ShapeCache, AKeptShapeIsTheShapeBuiltAnewWhateverInputChanges) {
    Window kept(false);
    Window fresh(true);
    const auto changed = [](auto change) {
        Inputs in;
        change(in);
        return in;
    };
    const std::vector<std::pair<std::string, Inputs>> steps{
        {"first", {}},
        {"the same again", {}},  // the fonts asked for are built for this frame
        {"copied", {}},
        {"progress", changed([](Inputs& in) { in.fraction = 0.75F; })},
        {"colour", changed([](Inputs& in) {
             in.ink = {200, 40, 20, 128};
         })},
        {"text", changed([](Inputs& in) { in.text = "Подключить"; })},
        {"place", changed([](Inputs& in) { in.x = 40.5F; })},
        {"back to the first", {}},
        // A size not built yet: the next frame's atlas is built again, and
        // every glyph may lie elsewhere in it.
        {"another font", changed([](Inputs& in) { in.font_size = 21; })},
        {"after the atlas", changed([](Inputs& in) { in.font_size = 21; })},
        {"the first after the atlas", {}},
    };
    for (const auto& [name, in] : steps) {
        const Drawn drawn = kept.frame([&](Ui& ui) { draw(ui, in); });
        EXPECT_GT(drawn.vertices.size(), 0U) << name;
        EXPECT_EQ(drawn, fresh.frame([&](Ui& ui) { draw(ui, in); })) << name;
    }
}

// A window whose shapes move every frame fills the cache up to its budget
// and no further, and still draws every shape.
TEST(ShapeCache, ItKeepsNoMoreThanItsBudget) {
    Window kept(false);
    Window fresh(true);
    std::size_t most = 0;
    const auto stars = [&](int frame) {
        return [&most, frame](Ui& /*ui*/) {
            ImDrawList& painter = *ImGui::GetWindowDrawList();
            for (int k = 0; k < 40; ++k) {
                draw_star_icon(painter, static_cast<float>(frame * 40 + k) / 8, 150, 11, {0, 0, 0, 255}, false);
            }
            most = std::max(most, Window::vertices_kept());
        };
    };
    for (int frame = 0; frame < 60; ++frame) {
        ASSERT_EQ(kept.frame(stars(frame)), fresh.frame(stars(frame))) << frame;
    }
    EXPECT_GT(most, shape_vertices_kept / 2) << "the stars were kept";
    EXPECT_LE(most, shape_vertices_kept);
}

}  // namespace
}  // namespace norvale::kit
