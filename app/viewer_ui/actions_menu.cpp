#include "app/viewer_ui/actions_menu.hpp"

#include <imgui.h>

#include <string>

#include "app/viewer_ui/toolbar_controls.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

namespace command = viewer::viewer_command;

constexpr std::string_view input_refusal = "Uzak bilgisayar fare ve klavye denetimine izin vermiyor";

// A menu button; true when it acted, after which the menu closes.
bool menu_item(kit::Ui& kit, bool permitted, std::string_view text, std::string_view hover = {},
               std::string_view refusal = {}) {
    ImGui::BeginDisabled(!permitted);
    const bool clicked = ImGui::Button(kit.shown(dil::cevir(text)).c_str());
    ImGui::EndDisabled();
    const std::string_view why = permitted ? hover : refusal;
    if (!why.empty()) hover_text(kit, dil::cevir(why));
    if (!clicked || !permitted) return false;
    ImGui::CloseCurrentPopup();
    return true;
}

bool check_box(kit::Ui& kit, std::string_view text, bool& value) {
    return ImGui::Checkbox(kit.shown(dil::cevir(text)).c_str(), &value);
}

}  // namespace

std::string_view secure_attention_label(const std::optional<viewer::AcceptedHost>& host) {
    if (host && host->os == proto::Platform::MacOs) return "Zorla Çık (Cmd+Opt+Esc)";
    return "Ctrl+Alt+Del / Görev Yöneticisi";
}

void viewer_actions_menu(kit::Ui& kit, ViewerUi& ui, std::vector<viewer::ViewerCommand>& commands) {
    const auto& perms = ui.remote_perms;
    if (menu_item(kit, perms.input, secure_attention_label(ui.remote_info), {}, input_refusal)) {
        commands.emplace_back(command::SystemCommand{proto::SystemAction::SecureAttention});
    }
    if (menu_item(kit, perms.input, "Ekranı kilitle", {}, input_refusal)) {
        commands.emplace_back(command::SystemCommand{proto::SystemAction::LockScreen});
    }
    if (menu_item(kit, perms.restart, "Uzak bilgisayarı yeniden başlat",
                  "Karşı taraftaki bilgisayar yeniden başlatılır; bağlantı kopar.",
                  "Uzak bilgisayar yeniden başlatmaya izin vermiyor")) {
        ui.restart_confirm_open = true;
    }
    if (menu_item(kit, true, "Görüntüyü yenile")) commands.emplace_back(command::RequestKeyframe{});
    check_box(kit, "Cmd ↔ Ctrl takası", ui.swap_active);
    check_box(kit, "İstatistikleri göster", ui.show_stats);
    ImGui::Separator();
    bool show_cursor = ui.video.show_cursor;
    if (check_box(kit, "Uzak imleç (videodaki)", show_cursor)) {
        ui.video.show_cursor = show_cursor;
        commands.emplace_back(command::UpdateVideo{ui.video});
    }
    hover_text(kit, dil::cevir("Kapalı (önerilen): yalnızca kendi imleciniz, gecikmesiz.\nAçık: uzak bilgisayarın "
                               "imleci videoda görünür, yerel imleç gizlenir."));
}

}  // namespace norvale::viewer_ui
