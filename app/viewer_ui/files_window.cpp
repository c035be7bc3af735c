#include "app/viewer_ui/files_window.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <string>

#include "app/viewer_ui/file_dialogs.hpp"
#include "app/viewer_ui/file_panes.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/queue_panel.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

// Below the panes, for the queue.
constexpr float queue_reserve = 132;
constexpr float pane_gap = 12;

// A transfer button with its hover text, which says why while disabled.
bool transfer_button(kit::Ui& ui, std::string_view text, bool enabled, std::string_view hover,
                     std::string_view hover_disabled) {
    const bool clicked = primary_action(ui, text, enabled);
    hover_text(enabled ? hover : hover_disabled, true);
    return clicked;
}

void sort_labels(kit::Ui& ui, DosyalarUi& files) {
    constexpr std::array<std::string_view, 3> keys{"Ad", "Boyut", "Tarih"};
    for (std::size_t key = 0; key < keys.size(); ++key) {
        const std::string& shown = ui.shown(dil::cevir(keys[key]));
        const ImVec2 size = ImGui::CalcTextSize(shown.c_str());
        ui.place(size);
        if (ImGui::Selectable(shown.c_str(), files.sort_key == key, ImGuiSelectableFlags_None, size)) {
            choose_sort_key(files, static_cast<std::uint8_t>(key));
        }
    }
    const char* arrow = files.sort_descending ? "\u25bc" : "\u25b2";
    const ImVec2 size = ImGui::CalcTextSize(arrow);
    ui.place(size);
    if (ImGui::Selectable(arrow, files.sort_descending, ImGuiSelectableFlags_None, size)) {
        files.sort_descending = !files.sort_descending;
    }
    hover_text(dil::cevir("Sıralamayı ters çevir"));
}

void window_toolbar(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    split_row(
        ui,
        [&] {
            kit::label(ui, dil::cevir("Sırala"), 12, b.label);
            sort_labels(ui, files);
            const ImRect line = kit::allocate(ui, {1, ui.theme().widget_height - 8});
            ImGui::GetWindowDrawList()->AddLine(line.Min, {line.Min.x, line.Max.y}, kit::packed(b.border));
            if (transfer_button(ui, dil::cevir("← İndir"), download_enabled(files),
                                dil::cevir("Seçili uzak öğeleri bu klasöre indir"),
                                dil::cevir("Sağ bölmeden öğe seçin"))) {
                if (auto download = request_download(files)) commands.emplace_back(std::move(*download));
            }
            if (transfer_button(ui, dil::cevir("Yükle →"), upload_enabled(files),
                                dil::cevir("Seçili yerel öğeleri uzak klasöre yükle"),
                                dil::cevir("Sol bölmeden öğe seçin ve sağda yazılabilir bir klasör açın"))) {
                if (auto upload = request_upload(files)) commands.emplace_back(std::move(*upload));
            }
        },
        [&] { kit::label(ui, dil::cevir("Dosyalar iki bölme arasında sürüklenebilir"), 11.5F, b.label); });
}

void pane_row(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    const ImVec2 available = ImGui::GetContentRegionAvail();
    const ImVec2 pane{std::max((available.x - pane_gap) * 0.5F, min_pane_side),
                      std::max(available.y - queue_reserve, min_pane_side)};
    pane_frame(ui, "##yerel-bolme", pane, [&] { local_pane(ui, files, commands); });
    ImGui::SameLine(0, pane_gap);
    pane_frame(ui, "##uzak-bolme", pane, [&] { remote_pane(ui, files, commands); });
}

void contents(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    if (!files.browse_allowed) {
        error_notice(ui,
                     dil::cevir("Uzak bilgisayar dosyalara göz atmaya izin vermiyor. İzin, karşı taraftaki bağlantı "
                                "penceresinden ya da Ayarlar › İzinler'den verilir."));
        return;
    }
    window_toolbar(ui, files, commands);
    kit::add_space(8);
    pane_row(ui, files, commands);
    kit::add_space(8);
    if (files.queue.ogeler.empty()) {
        kit::label(ui, dil::cevir("Aktarım kuyruğu boş."), 12, b.label);
        return;
    }
    framed({b.panel, b.border, 10, {12, 9}}, [&] { queue_panel(ui, files.queue, commands); });
}

void draw_window(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    const brand::Brand& b = ui.brand();
    ImGui::SetNextWindowSize({files_window_width, files_window_height}, ImGuiCond_FirstUseEver);
    ImGui::SetNextWindowSizeConstraints({files_window_min_width, files_window_min_height}, {FLT_MAX, FLT_MAX});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(b.background));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::straight(b.border));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 12);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {14, 14});
    bool open = true;
    // The window's identity, and so its place, follows the translated title.
    const std::string title(dil::cevir("Dosyalar"));
    const bool shown = ImGui::Begin(title.c_str(), &open, ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoScrollbar);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    if (shown) contents(ui, files, commands);
    ImGui::End();
    if (!open) files.open = false;
}

}  // namespace

std::vector<viewer::ViewerCommand> dosyalar_window(kit::Ui& ui, DosyalarUi& files) {
    if (!files.open) return {};
    FileCommands commands;
    draw_window(ui, files, commands);
    file_dialogs(ui, files, commands);
    std::vector<viewer::ViewerCommand> batch;
    batch.reserve(commands.size());
    for (auto& next : commands) batch.emplace_back(viewer::viewer_command::Queue{std::move(next)});
    return batch;
}

}  // namespace norvale::viewer_ui
