#include "app/viewer_ui/pane_header.hpp"

#include "app/kit/icons.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/local_folder.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

// The title on the left, then from the right end: refresh, "Üst klasör".
// True for each button clicked.
struct HeaderClicks {
    bool refresh = false;
    bool up = false;
};
HeaderClicks header_row(kit::Ui& ui, std::string_view title, const char* refresh_id, bool up_enabled) {
    HeaderClicks clicks;
    split_row(
        ui, [&] { kit::bold_label(ui, title, ui.theme().body.size, ui.brand().primary); },
        [&] {
            clicks.refresh = refresh_icon_button(ui, refresh_id);
            clicks.up = small_button(ui, dil::cevir("Üst klasör"), up_enabled);
        });
    return clicks;
}

}  // namespace

RemoteView remote_view(const DosyalarUi& files) {
    if (!files.remote_listing) return {};
    const auto& listing = *files.remote_listing;
    return {listing.path, listing.parent, listing.writable, listing.roots};
}

bool refresh_icon_button(kit::Ui& ui, const char* id) {
    const ImVec2 size{24, 24};
    ui.place(size);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(id, size);
    const ImRect area{min, {min.x + size.x, min.y + size.y}};
    const bool hovered = ImGui::IsItemHovered();
    const brand::Brand& b = ui.brand();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (hovered) {
        painter.AddRectFilled(area.Min, area.Max, kit::packed(towards_primary(ui, b.panel, 0.08F)), 8);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    }
    const ImVec2 centre = area.GetCenter();
    kit::draw_refresh_icon(painter, centre.x, centre.y, 8, hovered ? b.primary : towards_primary(ui, b.label, 0.3F));
    hover_text(dil::cevir("Yenile"));
    return clicked;
}

void local_pane_header(kit::Ui& ui, DosyalarUi& files) {
    const auto clicks = header_row(ui, dil::cevir("Bu bilgisayar"), "##yerel-yenile", true);
    if (clicks.refresh) load_folder(files);
    if (!clicks.up) return;
    if (auto parent = local_parent(files.local_folder)) {
        files.local_folder = std::move(*parent);
        load_folder(files);
    }
}

void remote_pane_header(kit::Ui& ui, DosyalarUi& files, const RemoteView& view, FileCommands& commands) {
    const auto clicks = header_row(ui, dil::cevir("Uzak bilgisayar"), "##uzak-yenile", !view.path.empty());
    if (clicks.refresh) commands.emplace_back(request_listing(files, view.path));
    if (clicks.up) commands.emplace_back(request_listing(files, view.parent));
}

void file_panel_toolbar(kit::Ui& ui, DosyalarUi& files, const RemoteView& view) {
    const bool one_selected = single_remote_action_enabled(files);
    ui.row(ui.theme().widget_height, [&] {
        text_field(ui, "##uzak-ara", dil::cevir("Ara"), files.remote_search,
                   remote_search_width(ImGui::GetContentRegionAvail().x));
        if (small_button(ui, dil::cevir("Yeni klasör"), view.writable)) files.new_folder_dialog = "";
        if (!view.writable) hover_text(dil::cevir("Bu klasöre yazılamıyor"), true);
        const auto selected = [&] {
            const std::string& name = files.remote_selection.front();
            return std::pair{remote_child(view.path, name), name};
        };
        if (small_button(ui, dil::cevir("Ad değiştir"), one_selected)) files.rename_dialog = selected();
        if (small_button(ui, dil::cevir("Sil"), one_selected)) files.trash_dialog = selected();
        if (one_selected) hover_text(dil::cevir("Öğe çöp kutusuna taşınır, kalıcı olarak silinmez"));
    });
}

void remote_loading_row(kit::Ui& ui) {
    ui.row(ui.theme().widget_height, [&] {
        kit::spinner(ui, ui.brand().primary);
        kit::label(ui, dil::cevir("Klasör listesi alınıyor…"), ui.theme().body.size, ui.brand().label);
    });
}

}  // namespace norvale::viewer_ui
