#include "app/ads/banner.hpp"

#include <algorithm>
#include <cfloat>
#include <mutex>
#include <string_view>
#include <utility>

#include "app/kit/fonts.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/theme.hpp"
#include "core/platform/open_link.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::ads {
namespace {

constexpr float panel_side_margin = 26;
constexpr float panel_top_margin = 4;
constexpr float panel_bottom_margin = 14;
constexpr float panel_min_height = 20;
constexpr kit::Colour white{255, 255, 255, 255};
constexpr kit::Colour badge_fill{0, 0, 0, 110};
constexpr kit::Colour dot_white{140, 140, 140, 140};
// The badge's text is the same in every language.
constexpr std::string_view badge_text = "Reklam";
constexpr float badge_text_size = 10.5F;
constexpr float dot_radius = 3.2F;
constexpr float dot_spacing = 12;
constexpr float dots_above_bottom = 9;

constexpr ui_yazilim::TextureOptions banner_sampling{.magnification = ui_yazilim::Filter::linear,
                                                     .minification = ui_yazilim::Filter::linear,
                                                     .wrap = ui_yazilim::Wrap::clamp_to_edge,
                                                     .mipmap = 0};

ui_yazilim::Image image_of(const resim::Resim& picture) {
    ui_yazilim::Image image{picture.width, picture.height, {}};
    image.texels.reserve(std::size_t{picture.width} * picture.height);
    for (std::size_t at = 0; at + 3 < picture.rgba.size(); at += 4) {
        image.texels.push_back({picture.rgba[at], picture.rgba[at + 1], picture.rgba[at + 2], picture.rgba[at + 3]});
    }
    return image;
}

const BannerTexture& current(const AdsBannerState& state) { return state.textures[state.index]; }

float aspect(const resim::Resim& picture) {
    return static_cast<float>(picture.width) / static_cast<float>(std::max<std::uint32_t>(picture.height, 1));
}

void draw_badge(ImDrawList& painter, const kit::Ui& ui, const ImRect& banner) {
    ImFont* font = ui.font({kit::proportional_family, badge_text_size});
    const ImVec2 size =
        font->CalcTextSizeA(badge_text_size, FLT_MAX, 0, badge_text.data(), badge_text.data() + badge_text.size());
    const ImVec2 min{banner.Max.x - size.x - 18, banner.Min.y + 6};
    painter.AddRectFilled(min, {banner.Max.x - 8, banner.Min.y + 10 + size.y}, kit::packed(badge_fill), 6);
    painter.AddText(font, badge_text_size, {min.x + 5, min.y + 2}, kit::packed(white), badge_text.data(),
                    badge_text.data() + badge_text.size());
}

void draw_dots(ImDrawList& painter, const ImRect& banner, std::size_t count, std::size_t shown, kit::Colour accent) {
    if (count < 2) return;
    const float centre = banner.GetCenter().x;
    const float y = banner.Max.y - dots_above_bottom;
    for (std::size_t i = 0; i < count; ++i) {
        const float x = centre - dot_spacing / 2 * static_cast<float>(count - 1) + dot_spacing * static_cast<float>(i);
        kit::fill_circle(painter, {x, y}, dot_radius, i == shown ? accent : dot_white);
    }
}

void draw_picture(ImDrawList& painter, const AdsBannerState& state, const kit::Ui& ui, const ImRect& banner,
                  bool hovered) {
    const Crop crop = centre_crop(banner.GetWidth() / banner.GetHeight(), aspect(current(state).ad->picture));
    painter.AddImageRounded(qel_cizici::imgui_texture_id(current(state).texture), banner.Min, banner.Max, crop.uv_min,
                            crop.uv_max, kit::packed(ui.brand().panel), banner_radius);
    // Along the inside edge: the stroke's middle half its width in.
    const float width = hovered ? 1.5F : 1;
    const kit::Colour colour = hovered ? ui.brand().accent : ui.brand().border;
    const float in = width / 2;
    painter.AddRect({banner.Min.x + in, banner.Min.y + in}, {banner.Max.x - in, banner.Max.y - in}, kit::packed(colour),
                    banner_radius - in, 0, width);
}

}  // namespace

AdsBannerState start_ads_banner(FeedSource source, Repaint repaint, BannerClock now) {
    AdsBannerState state;
    state.shared = std::make_shared<AdsShared>();
    state.now = std::move(now);
    state.last_switch = state.now();
    start_ads_feed(std::move(source), state.shared, std::move(repaint));
    return state;
}

void sync_ads_banner(AdsBannerState& state, qel_cizici::UiContext& context) {
    const std::lock_guard hold(state.shared->lock);
    if (state.shared->generation == state.seen_generation) return;
    state.seen_generation = state.shared->generation;
    state.interval = std::chrono::seconds(std::max(state.shared->interval, min_interval));
    std::vector<BannerTexture> textures;
    textures.reserve(state.shared->ads.size());
    for (const auto& ad : state.shared->ads) {
        textures.push_back({context.textures().add(image_of(ad->picture), banner_sampling), ad});
    }
    for (const BannerTexture& old : state.textures) context.textures().free(old.texture);
    state.textures = std::move(textures);
    state.index = 0;
    state.last_switch = state.now();
}

void rotate_ads(AdsBannerState& state) {
    const std::size_t count = state.textures.size();
    if (count == 0) return;
    const auto now = state.now();
    if (count >= 2 && now - state.last_switch >= state.interval) {
        state.index = (state.index + 1) % count;
        state.last_switch = now;
    }
    state.index %= count;
}

float banner_height(float width, std::uint32_t picture_width, std::uint32_t picture_height) {
    const float a = static_cast<float>(picture_width) / static_cast<float>(std::max<std::uint32_t>(picture_height, 1));
    return std::clamp(width / std::max(a, 1.0F), banner_min_height, banner_max_height);
}

Crop centre_crop(float rect, float picture) {
    if (picture > rect) {
        const float half = rect / picture / 2;
        return {{0.5F - half, 0}, {0.5F + half, 1}};
    }
    const float half = picture / rect / 2;
    return {{0, 0.5F - half}, {1, 0.5F + half}};
}

float ads_banner_panel(AdsBannerState& state, kit::Ui& ui, ImRect area) {
    if (state.textures.empty()) return 0;
    rotate_ads(state);
    const resim::Resim& picture = current(state).ad->picture;
    const float banner = banner_height(area.GetWidth() - 2 * panel_side_margin, picture.width, picture.height);
    const float height = std::max(panel_min_height, panel_top_margin + banner + panel_bottom_margin);
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse;
    ImGui::SetNextWindowPos({area.Min.x, area.Max.y - height});
    ImGui::SetNextWindowSize({area.GetWidth(), height});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(ui.brand().background));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {panel_side_margin, panel_top_margin});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##reklam-paneli", nullptr, flags);
    const ImVec2 top{area.Min.x, area.Max.y - height};
    ImGui::GetWindowDrawList()->AddLine(top, {area.Max.x, top.y}, ImGui::GetColorU32(ImGuiCol_Separator));
    ads_banner(state, ui);
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return height;
}

void ads_banner(AdsBannerState& state, kit::Ui& ui) {
    if (state.textures.empty()) return;
    rotate_ads(state);
    const BannerTexture& shown = current(state);
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 size{width, banner_height(width, shown.ad->picture.width, shown.ad->picture.height)};
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton("##reklam", size);
    const bool hovered = ImGui::IsItemHovered();
    const ImRect banner{min, {min.x + size.x, min.y + size.y}};
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    draw_picture(painter, state, ui, banner, hovered);
    draw_badge(painter, ui, banner);
    draw_dots(painter, banner, state.textures.size(), state.index, ui.brand().accent);
    if (hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
        if (!shown.ad->baslik.empty()) ImGui::SetTooltip("%s", shown.ad->baslik.c_str());
    }
    if (clicked) platform::open_link(shown.ad->link);
    ui.context().request_repaint(banner_redraw);
}

}  // namespace norvale::ads
