// The banner in a window of its own, without a screen: a fake feed record,
// a clock the test moves, and the frames the toolkit makes, painted by the
// software rasterizer for the look.
#include "app/ads/banner.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/resim/resim.hpp"
#include "qel-cizici/arayuz/context.hpp"
#include "qel-cizici/ui-yazilim/mesh_rasterizer.hpp"
#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_window.hpp"

namespace norvale::ads {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The main window's area beside its navigation: 700 wide inside the panel's margins.
constexpr float area_width = 752;
constexpr float area_height = 300;

std::shared_ptr<const LoadedAd> ad(std::uint64_t id, std::uint32_t width, std::uint32_t height,
                                   std::array<std::uint8_t, 4> rgba = {40, 90, 200, 255}) {
    resim::Resim picture{width, height, {}};
    for (std::uint32_t i = 0; i < width * height; ++i)
        picture.rgba.insert(picture.rgba.end(), rgba.begin(), rgba.end());
    return std::make_shared<const LoadedAd>(
        LoadedAd{"Başlık " + std::to_string(id), "https://ornek.test/" + std::to_string(id), std::move(picture), id});
}

class AdsBannerTest : public ::testing::Test {
protected:
    AdsBannerTest() {
        ui_ = std::make_unique<kit::Ui>(context_, *brand::BRAND, kit::tema_uygula(context_));
        state_.shared = shared_;
        state_.now = [this] { return now_; };
        state_.last_switch = now_;
    }

    void publish(std::vector<std::shared_ptr<const LoadedAd>> ads, std::uint64_t interval) {
        const std::lock_guard hold(shared_->lock);
        shared_->ads = std::move(ads);
        shared_->interval = interval;
        ++shared_->generation;
    }

    // One frame of the main window's order: take over, then the panel.
    qel_cizici::UiFrame frame() {
        auto output = context_.run_pass({ui_yazilim::Rect{0, 0, area_width, area_height}, {}}, 1, [this] {
            sync_ads_banner(state_, context_);
            panel_height_ = ads_banner_panel(state_, *ui_, {{0, 0}, {area_width, area_height}});
        });
        return std::move(output.frame);
    }

    // The bounds and texture coordinates of the banner's picture in `f`.
    struct Drawn {
        ImRect rect{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
        ImRect uv{{FLT_MAX, FLT_MAX}, {-FLT_MAX, -FLT_MAX}};
    };
    Drawn picture_in(const qel_cizici::UiFrame& f) const {
        Drawn drawn;
        for (const auto& primitive : f.primitives) {
            const auto* mesh = std::get_if<ui_yazilim::Mesh>(&primitive.primitive);
            if (mesh == nullptr || mesh->texture != state_.textures.at(state_.index).texture) continue;
            for (const auto& v : mesh->vertices) {
                drawn.rect.Add(ImVec2{v.x, v.y});
                drawn.uv.Add(ImVec2{v.u, v.v});
            }
        }
        return drawn;
    }

    // The toolkit reads its fonts from these when it makes its atlas.
    const norvale::testing::ProcessEnvironment fonts_{
        {{"NORVALE_YAZITIPI", norvale::testing::dejavu_sans.string()},
         {"NORVALE_YAZITIPI_KALIN", norvale::testing::dejavu_sans_bold.string()}}};
    qel_cizici::UiContext context_;
    std::unique_ptr<kit::Ui> ui_;
    std::shared_ptr<AdsShared> shared_ = std::make_shared<AdsShared>();
    Clock::time_point now_ = Clock::now();
    AdsBannerState state_;
    float panel_height_ = -1;
};

// Each announcement stays its interval, the next comes on the first frame
// after it, and a new list starts again at its first announcement.
TEST_F(AdsBannerTest, RotatesEveryIntervalAndRestartsWithANewList) {
    publish({ad(1, 100, 10), ad(2, 100, 10), ad(3, 100, 10)}, 0);  // an interval of 0 is taken as 3 s
    struct Step {
        std::chrono::milliseconds at;
        std::uint64_t shown;
    };
    const auto start = now_;
    for (const Step& step : {Step{0ms, 0}, Step{2999ms, 0}, Step{3000ms, 1}, Step{3100ms, 1}, Step{6100ms, 2},
                             Step{9099ms, 2}, Step{9100ms, 0}}) {
        now_ = start + step.at;
        frame();
        EXPECT_EQ(state_.index, step.shown) << step.at.count();
    }
    now_ = start + 12200ms;
    frame();
    ASSERT_EQ(state_.index, 1U);
    publish({ad(1, 100, 10), ad(2, 100, 10), ad(3, 100, 10)}, 5);
    const auto taken = frame();
    EXPECT_EQ(state_.index, 0U) << "a new list starts at its first announcement";
    EXPECT_EQ(state_.interval, 5s);
    now_ += 4999ms;
    frame();
    EXPECT_EQ(state_.index, 0U);

    // The takeover made three new textures and freed the three before.
    EXPECT_EQ(taken.textures_delta.set.size(), 3U);
    EXPECT_EQ(taken.textures_delta.freed.size(), 3U);
    for (const auto& change : taken.textures_delta.set) {
        EXPECT_EQ(change.change.options,
                  (ui_yazilim::TextureOptions{ui_yazilim::Filter::linear, ui_yazilim::Filter::linear,
                                              ui_yazilim::Wrap::clamp_to_edge, 0}));
    }
}

TEST_F(AdsBannerTest, OneAnnouncementNeverRotatesAndNoneShowsNoPanel) {
    frame();
    EXPECT_EQ(panel_height_, 0);
    publish({ad(1, 100, 10)}, 3);
    for (int i = 0; i < 3; ++i) {
        now_ += 10s;
        frame();
        EXPECT_EQ(state_.index, 0U);
    }
    publish({}, 0);
    const auto emptied = frame();
    EXPECT_EQ(panel_height_, 0);
    EXPECT_EQ(emptied.textures_delta.freed.size(), 1U);
}

// In a 700 wide area the banner is the width over the picture's aspect,
// within 64 … 120, and a picture of another shape is cropped around its centre.
TEST_F(AdsBannerTest, HeightFollowsThePictureWithinItsLimitsAndCropsAroundTheCentre) {
    struct Case {
        std::uint32_t width, height;
        float banner;
        ImRect uv;
    };
    const float tall = (1 - 0.25F / (700.0F / 120)) / 2;  // 100 × 400 in a 700 × 120 banner
    const float wide = (1 - (700.0F / 70) / 10) / 2;      // 1000 × 100 fills 700 × 70 exactly
    ImGui::SetCurrentContext(context_.imgui());
    ImGui::GetStyle().AntiAliasedFill = false;  // the picture's own corners, without a fringe
    for (const Case& c : {Case{1000, 100, 70, {{wide, 0}, {1 - wide, 1}}},
                          Case{200, 200, 120, {{0, (1 - 120.0F / 700) / 2}, {1, 1 - (1 - 120.0F / 700) / 2}}},
                          Case{100, 400, 120, {{0, tall}, {1, 1 - tall}}}, Case{5000, 100, 64, {}}}) {
        publish({ad(1, c.width, c.height)}, 3);
        frame();
        const Drawn drawn = picture_in(frame());
        EXPECT_FLOAT_EQ(drawn.rect.GetWidth(), 700) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(drawn.rect.GetHeight(), c.banner) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(panel_height_, 4 + c.banner + 14);
        if (c.uv.Max.x == 0) continue;
        EXPECT_NEAR(drawn.uv.Min.x, c.uv.Min.x, 1e-4) << c.width;
        EXPECT_NEAR(drawn.uv.Min.y, c.uv.Min.y, 1e-4) << c.width;
        EXPECT_NEAR(drawn.uv.Max.x, c.uv.Max.x, 1e-4) << c.width;
        EXPECT_NEAR(drawn.uv.Max.y, c.uv.Max.y, 1e-4) << c.width;
    }
}

// The picture, its outline, the badge and three dots, the second current,
// as the software painter paints them.
TEST_F(AdsBannerTest, BadgeAndDotsLookAsTheirGolden) {
    publish({ad(1, 1000, 100, {200, 60, 60, 255}), ad(2, 1000, 100, {40, 90, 200, 255}), ad(3, 1000, 100)}, 3);
    qel_cizici::UiFrame shown = frame();
    ui_yazilim::MeshRasterizer painter(false);
    painter.apply_textures_delta(shown.textures_delta);
    now_ += 3s;
    shown = frame();  // the second announcement
    const std::size_t height = static_cast<std::size_t>(panel_height_);
    std::vector<std::uint32_t> target(static_cast<std::size_t>(area_width) * static_cast<std::size_t>(area_height));
    painter.paint(ui_yazilim::TargetView::of(target.data(), target.size(), static_cast<std::size_t>(area_width),
                                             static_cast<std::size_t>(area_height)),
                  shown.primitives, shown.textures_delta, 1);
    // The panel: the bottom rows of the area.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(target.data());
    const std::size_t row = static_cast<std::size_t>(area_width) * 4;
    norvale::testing::RgbaImage panel{static_cast<int>(area_width), static_cast<int>(height), {}};
    panel.rgba.assign(bytes + (static_cast<std::size_t>(area_height) - height) * row, bytes + target.size() * 4);
    const std::vector<std::filesystem::path> fonts{norvale::testing::dejavu_sans, norvale::testing::dejavu_sans_bold};
    norvale::testing::expect_golden(panel, std::filesystem::path(NORVALE_GOLDEN_DIR) / "reklam-bandi.png", fonts);
}

}  // namespace
}  // namespace norvale::ads
