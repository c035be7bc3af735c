#include "app/viewer_ui/toolbar_controls.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "app/kit/icons.hpp"
#include "app/viewer_ui/actions_menu.hpp"
#include "app/viewer_ui/rules.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

namespace command = viewer::viewer_command;

const ImVec2 volume_size{70, 18};
constexpr float speaker_icon_size = 7.5F;
const ImVec2 talking_size{20, 20};
constexpr float talking_text_size = 11.5F;
constexpr float percent_text_size = 11;
const ImVec2 indicator_size{16, 18};
constexpr float indicator_radius = 4;

ImVec2 switch_size() { return {28, ImGui::GetFrameHeight()}; }

ImVec2 last_item_centre() {
    const ImVec2 min = ImGui::GetItemRectMin();
    const ImVec2 max = ImGui::GetItemRectMax();
    return {(min.x + max.x) / 2, (min.y + max.y) / 2};
}

// A sound or microphone switch: its permission, on colour and texts.
struct AudioSwitch {
    std::string_view id;
    bool permitted = false;
    kit::Colour on_colour;
    std::string_view hover_on;  // while on: what a click does
    std::string_view hover_off;
    std::string_view refusal;
};
using IconPainter = void (*)(ImDrawList& painter, ImVec2 centre, kit::Colour colour, bool on);

void paint_speaker(ImDrawList& painter, ImVec2 centre, kit::Colour colour, bool on) {
    kit::draw_speaker_icon(painter, centre.x, centre.y, speaker_icon_size, colour, on);
}
void paint_microphone(ImDrawList& painter, ImVec2 centre, kit::Colour colour, bool on) {
    kit::draw_microphone_icon(painter, centre.x, centre.y, colour, on);
}

// The icon and hover text follow `on` as it stood before this frame's
// click, so a click shows its effect from the next frame on. True when
// clicked, and `on` flipped.
bool audio_switch(kit::Ui& kit, const AudioSwitch& audio, bool& on, IconPainter paint) {
    const bool clicked = kit::icon_switch_button(kit, audio.id, audio.permitted, on, switch_size());
    paint(*ImGui::GetWindowDrawList(), last_item_centre(),
          switch_icon_colour(kit.brand(), audio.permitted, on, audio.on_colour), audio.permitted && on);
    guarded_hover_text(kit, audio.permitted, on ? audio.hover_on : audio.hover_off, audio.refusal);
    if (clicked) on = !on;
    return clicked;
}

// Only this switch is the user's sound choice, which the exit stores.
bool sound_switch(kit::Ui& kit, ViewerUi& ui) {
    const bool clicked =
        audio_switch(kit,
                     {"ses", ui.remote_perms.audio_out, kit.brand().primary, "Uzak sesi kapat",
                      "Uzak bilgisayarın sesini aç", "Uzak bilgisayar sistem sesini dinlemeye izin vermiyor"},
                     ui.sound_on, paint_speaker);
    ui.sound_toggled = ui.sound_toggled || clicked;
    return clicked;
}

bool microphone_switch(kit::Ui& kit, ViewerUi& ui) {
    return audio_switch(kit,
                        {"mikrofon", ui.remote_perms.audio_in, kit.brand().error, "Mikrofonumu kapat",
                         "Mikrofonumu aç (karşı taraf duyar)", "Uzak bilgisayar mikrofonla konuşmaya izin vermiyor"},
                        ui.mic_on, paint_microphone);
}

// Each change goes to playback at once; the settings copy takes the level
// only when the drag ends, and the exit stores it.
void volume_slider(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    kit.place(volume_size);
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                        {ImGui::GetStyle().FramePadding.x, std::max((volume_size.y - ImGui::GetFontSize()) / 2, 0.0F)});
    ImGui::SetNextItemWidth(volume_size.x);
    const bool changed = ImGui::SliderFloat("##ses-duzeyi", &ui.audio_level, 0, 1, "", ImGuiSliderFlags_AlwaysClamp);
    ImGui::PopStyleVar();
    const std::string percent = std::to_string(volume_percent(ui.audio_level));
    hover_text(kit, dil::bicimle(dil::cevir("Ses düzeyi: %{}"), {percent}));
    if (changed) requests.commands.emplace_back(command::SetVolume{ui.audio_level});
    if (ImGui::IsItemDeactivatedAfterEdit()) {
        ui.config.viewer_audio_level = ui.audio_level;
        ui.audio_level_moved = true;
    }
    kit::label(kit, "%" + percent, percent_text_size, kit.brand().label);
}

void talking_indicator(kit::Ui& kit) {
    const auto& b = kit.brand();
    const ImRect area = kit::allocate(kit, talking_size);
    const ImVec2 centre = area.GetCenter();
    kit::draw_microphone_icon(*ImGui::GetWindowDrawList(), centre.x, centre.y, b.success, true);
    kit::label(kit, dil::cevir("Karşı taraf konuşuyor"), talking_text_size, b.success);
}

// A toolkit button in the row; its hover text tells why when disabled.
bool guarded_button(kit::Ui& kit, bool permitted, std::string_view text, std::string_view hover,
                    std::string_view refusal) {
    const std::string& shown = kit.shown(dil::cevir(text));
    kit.place(toolbar_button_size(shown));
    ImGui::BeginDisabled(!permitted);
    const bool clicked = ImGui::Button(shown.c_str());
    ImGui::EndDisabled();
    guarded_hover_text(kit, permitted, hover, refusal);
    return clicked && permitted;
}

void transfer_indicator(kit::Ui& kit) {
    const ImRect area = kit::allocate(kit, indicator_size);
    ImGui::GetWindowDrawList()->AddCircleFilled(area.GetCenter(), indicator_radius, kit::packed(kit.brand().accent));
    hover_text(kit, dil::cevir("Dosya aktarımı sürüyor"));
}

// The offer stays stored while the permission is withdrawn, so the button
// returns with it.
void clipboard_files_button(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    if (!ui.remote_clipboard_files || !ui.remote_perms.clipboard) return;
    const std::string text =
        dil::bicimle(dil::cevir("Uzak panodaki dosyayı al: {}"), {clipboard_names(*ui.remote_clipboard_files)});
    const std::string& shown = kit.shown(text);
    kit.place(toolbar_button_size(shown));
    ImGui::PushStyleColor(ImGuiCol_Text, kit::straight(kit.brand().primary));
    const bool clicked = ImGui::Button(shown.c_str());
    ImGui::PopStyleColor();
    hover_text(kit, dil::cevir("Uzak bilgisayarda kopyalanan dosyalar ancak siz isteyince bu bilgisayara "
                               "kopyalanır; ardından istediğiniz yere yapıştırabilirsiniz."));
    if (!clicked) return;
    requests.commands.emplace_back(command::RequestClipboardFiles{});
    ui.remote_clipboard_files.reset();
}

void actions_menu_button(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    constexpr const char* menu = "##ozel-tuslar";
    const std::string& shown = kit.shown(dil::cevir("Özel tuşlar"));
    kit.place(toolbar_button_size(shown));
    if (ImGui::Button(shown.c_str())) ImGui::OpenPopup(menu);
    if (ImGui::BeginPopup(menu)) {
        viewer_actions_menu(kit, ui, requests.commands);
        ImGui::EndPopup();
    }
}

}  // namespace

kit::Colour switch_icon_colour(const brand::Brand& brand, bool permitted, bool on, kit::Colour on_colour) {
    if (!permitted) return brand.label;
    return on ? on_colour : brand.text;
}

int volume_percent(float level) { return static_cast<int>(std::lround(level * 100)); }

bool transfers_running(const kuyruk::KuyrukOzeti& queue) {
    return std::ranges::any_of(queue.ogeler,
                               [](const kuyruk::KuyrukOgesi& item) { return item.durum < kuyruk::OgeDurumu::Bitti; });
}

bool toggle_files_window(DosyalarUi& files, std::vector<viewer::ViewerCommand>& commands) {
    if (files.open) {
        files.open = false;
        return false;
    }
    files.open = true;
    if (!files.remote_listing && !files.listing_pending) commands.emplace_back(list_remote_folder(files, ""));
    return true;
}

void hover_text(kit::Ui& kit, std::string_view text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", kit.shown(text).c_str());
}

void guarded_hover_text(kit::Ui& kit, bool permitted, std::string_view text, std::string_view refusal) {
    hover_text(kit, dil::cevir(permitted ? text : refusal));
}

ImVec2 toolbar_button_size(const std::string& shown) {
    const ImVec2 text = ImGui::CalcTextSize(shown.c_str(), nullptr, true);
    return {text.x + (2 * ImGui::GetStyle().FramePadding.x), ImGui::GetFrameHeight()};
}

void sound_controls(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    bool audio_changed = sound_switch(kit, ui);
    if (ui.remote_perms.audio_out && ui.sound_on) volume_slider(kit, ui, requests);
    audio_changed = microphone_switch(kit, ui) || audio_changed;
    if (ui.remote_talking) talking_indicator(kit);
    if (audio_changed)
        requests.commands.emplace_back(command::SetAudio{.system = ui.sound_on, .microphone = ui.mic_on});
}

void file_controls(kit::Ui& kit, ViewerUi& ui, ToolbarRequests& requests) {
    requests.pick_files =
        guarded_button(kit, ui.remote_perms.file_send, "Dosya gönder", "Ya da dosyaları pencereye sürükleyip bırakın",
                       "Uzak bilgisayar dosya göndermeye izin vermiyor");
    if (guarded_button(kit, ui.files.browse_allowed, "Dosyalar",
                       "Uzak bilgisayardaki klasörlerde gezin, indir ve yükle",
                       "Uzak bilgisayar dosyalara göz atmaya izin vermiyor")) {
        requests.files_opened = toggle_files_window(ui.files, requests.commands);
    }
    if (transfers_running(ui.files.queue)) transfer_indicator(kit);
    clipboard_files_button(kit, ui, requests);
    actions_menu_button(kit, ui, requests);
}

}  // namespace norvale::viewer_ui
