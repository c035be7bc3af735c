#include "app/viewer_ui/panels.hpp"

#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "app/brand/brand.hpp"
#include "app/kit/fonts.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/viewer_ui/rules.hpp"
#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/textures.hpp"

namespace norvale::viewer_ui {

namespace {

constexpr float card_width = 420;
constexpr float card_margin = 28;
constexpr float logo_side = 72;
constexpr kit::Colour white{255, 255, 255, 255};

// A box drawn behind what `body` lays out: its fill and outline go below
// the contents, which decide its height.
struct BoxLook {
    kit::Colour fill;
    kit::Stroke stroke;
    float radius = 0;
    float margin = 0;
};

void boxed(float width, const BoxLook& look, const std::function<void()>& body) {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    ImDrawListSplitter splitter;
    splitter.Split(&list, 2);
    splitter.SetCurrentChannel(&list, 1);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos({min.x + look.margin, min.y + look.margin});
    ImGui::BeginGroup();
    ImGui::PushTextWrapPos(min.x + width - look.margin);
    body();
    ImGui::PopTextWrapPos();
    ImGui::EndGroup();
    const ImVec2 max{min.x + width, ImGui::GetItemRectMax().y + look.margin};
    splitter.SetCurrentChannel(&list, 0);
    list.AddRectFilled(min, max, kit::packed(look.fill), look.radius);
    if (look.stroke.width > 0)
        list.AddRect(min, max, kit::packed(look.stroke.colour), look.radius, 0, look.stroke.width);
    splitter.Merge(&list);
    ImGui::SetCursorScreenPos({min.x, max.y});
    ImGui::Dummy({width, 0});
}

// Moves the cursor so that an item `width` wide is centred in the column
// that starts at `left` and is `column` wide.
void centre(float left, float column, float width) {
    ImGui::SetCursorScreenPos({left + std::max((column - width) / 2, 0.0F), ImGui::GetCursorScreenPos().y});
}

ImVec2 text_extent(ImFont* font, float size, std::string_view text) {
    return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

void wrapped_text(kit::Ui& kit, std::string_view text, kit::TextStyle style, kit::Colour colour) {
    ImGui::PushFont(kit.font(style));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::straight(colour));
    ImGui::TextWrapped("%s", kit::display_order(text).c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
}

void plain_text(kit::Ui& kit, std::string_view text, float size, kit::Colour colour) {
    wrapped_text(kit, text, {kit::proportional_family, size}, colour);
}

void bold_wrapped(kit::Ui& kit, std::string_view text, float size, kit::Colour colour) {
    wrapped_text(kit, text, {kit::bold_family, size}, colour);
}

// A centred line of one font.
void centred_line(kit::Ui& kit, float left, std::string_view text, kit::TextStyle style, kit::Colour colour) {
    const std::string shown = kit::display_order(text);
    ImFont* font = kit.font(style);
    const ImVec2 size = text_extent(font, style.size, shown);
    centre(left, card_width, size.x);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddText(font, style.size, at, kit::packed(colour), shown.c_str());
    ImGui::Dummy(size);
}

void waiting_line(kit::Ui& kit, float left, std::string_view text) {
    centre(left, card_width, kit.theme().widget_height);
    kit::spinner(kit, kit.brand().text);
    centred_line(kit, left, text, kit.theme().body, kit.brand().label);
}

void logo(kit::Ui& kit, ViewerUi& ui, float left) {
    const auto& picture = brand::BRAND->logo;
    if (!ui.logo_texture) {
        ui_yazilim::Image image{picture.width, picture.height, {}};
        image.texels.resize(picture.rgba.size() / 4);
        for (std::size_t i = 0; i < image.texels.size(); ++i) {
            const auto* p = &picture.rgba[i * 4];
            const auto alpha = static_cast<unsigned>(p[3]);
            const auto times = [alpha](std::uint8_t c) { return static_cast<std::uint8_t>((c * alpha + 127) / 255); };
            image.texels[i] = {times(p[0]), times(p[1]), times(p[2]), p[3]};
        }
        ui.logo_texture = kit.context().textures().add(std::move(image), {});
    }
    const float scale = logo_side / static_cast<float>(std::max({picture.width, picture.height, 1U}));
    const ImVec2 size{static_cast<float>(picture.width) * scale, static_cast<float>(picture.height) * scale};
    centre(left, card_width, size.x);
    ImGui::Image(qel_cizici::imgui_texture_id(*ui.logo_texture), size);
}

}  // namespace

bool password_row(kit::Ui& kit, ViewerUi& ui, const PanelInput& input) {
    const kit::Colour panel = kit.brand().panel;
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, {12, 9});
    ImGui::SetNextItemWidth(card_width - 100);
    if (ui.focus_password) {
        ImGui::SetKeyboardFocusHere();
        ui.focus_password = false;
    }
    ImGui::InputTextWithHint("##parola", std::string(dil::cevir("Uzak cihazın parolası")).c_str(), &ui.password,
                             ImGuiInputTextFlags_Password);
    const bool entered = ImGui::IsItemDeactivated() && input.enter_pressed;
    ImGui::PopStyleVar();
    ImGui::SameLine();
    if (kit::outlined_button(kit, panel, kit.brand().text, dil::cevir("Yapıştır"))) {
        if (auto text = input.clipboard_text ? input.clipboard_text() : std::nullopt) {
            ui.password = std::string(text::trim_space(*text));
        }
    }
    return entered;
}

namespace {

// Trusting the key presented: the fingerprint to remember, else none.
std::optional<std::string> device_key_changed_dialog(kit::Ui& kit, const viewer::viewer_event::DeviceKeyChanged& key) {
    const auto& b = kit.brand();
    bold_wrapped(kit, dil::cevir("Cihaz anahtarı değişti"), kit.theme().body.size, b.error);
    plain_text(kit,
               dil::cevir("Bu kimliğe daha önce başka bir anahtarla bağlandınız. Karşı bilgisayara Norvale yeniden "
                          "kurulduysa bu normaldir; değilse başka bir cihaz bu kimliği kullanıyor olabilir."),
               kit.theme().body.size, b.text);
    kit::add_space(6);
    const std::string_view stored_name = key.stored_name.empty() ? dil::cevir("kayıtlı cihaz") : key.stored_name;
    plain_text(kit, dil::bicimle(dil::cevir("Kayıtlı ({}): {}"), {stored_name, key.stored_fingerprint}), 12, b.label);
    plain_text(kit, dil::bicimle(dil::cevir("Şimdi gelen: {}"), {key.fingerprint}), 12, b.error);
    kit::add_space(8);
    if (kit::danger_button(kit, dil::cevir("Yeni cihaz olarak güven ve bağlan"))) return key.fingerprint;
    return std::nullopt;
}

void ended_panel(kit::Ui& kit, ViewerUi& ui, const std::string& reason, const PanelInput& input, CentralFlags& flags) {
    const auto& b = kit.brand();
    boxed(card_width, {b.error_bg, {1, b.error_border}, 10, 10},
          [&] { bold_wrapped(kit, reason, kit.theme().body.size, b.error); });
    if (ui.key_changed) {
        kit::add_space(8);
        boxed(card_width, {b.error_bg, {1.5F, b.error}, 10, 12},
              [&] { flags.trusted = device_key_changed_dialog(kit, *ui.key_changed); });
    }
    kit::add_space(8);
    kit::caption_text(kit, b.label, dil::cevir("Parola"));
    const bool entered = password_row(kit, ui, input);
    kit::add_space(6);
    // Not translated: the two words every version of the program shows.
    flags.close = kit::outlined_button(kit, b.panel, b.text, "Kapat");
    ImGui::SameLine();
    flags.retry = kit::filled_button(kit, b.primary, b.primary_text, "Tekrar dene") || entered;
}

void viewer_wait_panel(kit::Ui& kit, ViewerUi& ui, const PanelInput& input, CentralFlags& flags) {
    const float left = ImGui::GetCursorScreenPos().x;
    const auto& b = kit.brand();
    logo(kit, ui, left);
    kit::add_space(4);
    const std::string caption = std::string(dil::cevir(b.organization)) + " · " + b.product_name;
    centred_line(kit, left, caption, {kit::bold_family, 11}, b.label);
    centred_line(kit, left, config::target_display_text(ui.target), {kit::bold_family, 26}, b.primary);
    kit::add_space(8);
    std::visit(Overloaded{
                   [&](const state::Connecting& s) { waiting_line(kit, left, s.text); },
                   [&](const state::AwaitingApproval&) {
                       waiting_line(kit, left, dil::cevir("Uzak kullanıcının bağlantıyı onaylaması bekleniyor…"));
                   },
                   [&](const state::Connected&) { waiting_line(kit, left, dil::cevir("Görüntü bekleniyor…")); },
                   [&](const state::Ended& s) { ended_panel(kit, ui, s.reason, input, flags); },
               },
               ui.state);
}

CentralFlags waiting_face(kit::Ui& kit, ViewerUi& ui, const PictureRect& area, const PanelInput& input) {
    ui.picture_rect.reset();
    CentralFlags flags;
    const float space = std::round(std::max((area.height / 2) - 190, 20.0F) * 32) / 32;
    const float outer = card_width + (2 * card_margin);
    const ImVec2 min{area.left + std::max((area.width - outer) / 2, 0.0F), area.top + space};
    ImGui::SetCursorScreenPos(min);
    const auto& b = kit.brand();
    // The card's soft shadow: one step of the primary colour at 7 % below it.
    ImDrawListSplitter shadow;
    shadow.Split(ImGui::GetWindowDrawList(), 2);
    shadow.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
    boxed(outer, {b.panel, {1, b.border}, 14, card_margin}, [&] { viewer_wait_panel(kit, ui, input, flags); });
    shadow.SetCurrentChannel(ImGui::GetWindowDrawList(), 0);
    ImGui::GetWindowDrawList()->AddRectFilled({min.x - 2, min.y},
                                              {min.x + outer + 2, ImGui::GetCursorScreenPos().y + 4},
                                              kit::packed(kit::scale(b.primary, 0.07F)), 16);
    shadow.Merge(ImGui::GetWindowDrawList());
    return flags;
}

void stats_box(kit::Ui& kit, const ViewerUi& ui, const PictureRect& rect) {
    constexpr float size = 11;
    const std::string text = stats_text(ui.stats, ui.route);
    ImFont* font = kit.font({kit::monospace_family, size});
    const ImVec2 extent = text_extent(font, size, text);
    const float x = rect.left + rect.width - extent.x - 10;
    const float y = rect.top + 8;
    ImDrawList& list = *ImGui::GetWindowDrawList();
    list.AddRectFilled({x - 6, y - 3}, {x - 6 + extent.x + 12, y - 3 + extent.y + 6}, IM_COL32(0, 0, 0, 150), 4);
    list.AddText(font, size, {x, y}, IM_COL32(0xe6, 0xe6, 0xe6, 255), text.c_str());
}

// The area's bars above, below and beside the picture in the video's
// background: the picture covers the rest, and a fill under it as well
// would cost the painter a second pass over every pixel of the picture.
void letterbox_bars(kit::Ui& kit, const PictureRect& area, const PictureRect& picture) {
    ImDrawList& list = *ImGui::GetWindowDrawList();
    const ImU32 colour = kit::packed(kit.brand().video_bg);
    const auto fill = [&](ImVec2 min, ImVec2 max) {
        if (min.x < max.x && min.y < max.y) list.AddRectFilled(min, max, colour);
    };
    const float area_right = area.left + area.width;
    const float area_bottom = area.top + area.height;
    const float right = picture.left + picture.width;
    const float bottom = picture.top + picture.height;
    fill({area.left, area.top}, {area_right, picture.top});
    fill({area.left, bottom}, {area_right, area_bottom});
    fill({area.left, picture.top}, {picture.left, bottom});
    fill({right, picture.top}, {area_right, bottom});
}

void picture_face(kit::Ui& kit, ViewerUi& ui, const PictureRect& area) {
    const PictureRect rect = picture_rect(area.left, area.top, area.width, area.height,
                                          static_cast<float>(ui.frame_width), static_cast<float>(ui.frame_height));
    const ImVec2 min{rect.left, rect.top};
    const ImVec2 max{rect.left + rect.width, rect.top + rect.height};
    letterbox_bars(kit, area, rect);
    ImGui::GetWindowDrawList()->AddImage(qel_cizici::imgui_texture_id(*ui.video_texture), min, max);
    ui.picture_rect = rect;
    if (ui.video.show_cursor && ImGui::IsMouseHoveringRect(min, max)) ImGui::SetMouseCursor(ImGuiMouseCursor_None);
    if (ui.show_stats) stats_box(kit, ui, rect);
    // A click on the picture makes this button the active item, which takes
    // the keyboard from any text field, so typed keys go to the remote.
    ImGui::SetCursorScreenPos(min);
    ImGui::InvisibleButton(
        "##uzak", {std::max(rect.width, 1.0F), std::max(rect.height, 1.0F)},
        ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight | ImGuiButtonFlags_MouseButtonMiddle);
}

}  // namespace

CentralFlags viewer_central_area(kit::Ui& kit, ViewerUi& ui, const PictureRect& area, const PanelInput& input) {
    const bool picture = ui.video_texture && is_connected(ui);
    ImGui::SetNextWindowPos({area.left, area.top});
    ImGui::SetNextWindowSize({area.width, area.height});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(kit.brand().background));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {0, 0});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    // The picture's face fills its own bars.
    ImGui::Begin("##izleyici", nullptr, area_window_flags | (picture ? ImGuiWindowFlags_NoBackground : 0));
    CentralFlags flags;
    if (picture) {
        picture_face(kit, ui, area);
    } else {
        flags = waiting_face(kit, ui, area, input);
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    return flags;
}

RestartFlags restart_confirm_dialog(kit::Ui& kit) {
    const auto& b = kit.brand();
    RestartFlags flags;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380);
    bold_wrapped(kit, dil::cevir("Uzak bilgisayarı yeniden başlat"), 17, b.text);
    kit::add_space(6);
    plain_text(kit,
               dil::cevir("Karşı taraftaki bilgisayar hemen yeniden başlatılır ve bağlantı kopar. Açık belgeler "
                          "kaydedilmemişse kaybolabilir."),
               kit.theme().body.size, b.text);
    ImGui::PopTextWrapPos();
    kit::add_space(12);
    flags.cancel = kit::outlined_button(kit, b.panel, b.text, dil::cevir("Vazgeç"));
    ImGui::SameLine();
    flags.confirm = kit::danger_button(kit, dil::cevir("Yeniden başlat"));
    return flags;
}

void toast_label(kit::Ui& kit, std::vector<Toast>& toasts, Clock::time_point now) {
    prune_toasts(toasts, now);
    if (auto shown = shown_toast(toasts)) kit::bold_label(kit, *shown, kit.theme().body.size, kit.brand().primary);
}

void transfer_banner(kit::Ui& kit, const viewer::viewer_event::FileProgress& progress) {
    const auto texts = transfer_texts(progress);
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + card_width);
    kit::bold_label(kit, texts.heading, 12, kit.brand().accent);
    kit::bold_label(kit, texts.file, kit.theme().body.size, white);
    ImGui::PopTextWrapPos();
    ImGui::BeginGroup();
    ImGui::Dummy({card_width, 0});
    kit::progress_bar(kit, texts.fraction, kit.brand().accent, {40, 40, 40, 40});
    ImGui::EndGroup();
    plain_text(kit, texts.amounts, 11, {190, 190, 190, 190});
}

}  // namespace norvale::viewer_ui
