#include "app/viewer_ui/file_panes.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <optional>

#include "app/kit/fonts.hpp"
#include "app/kit/icons.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "app/viewer_ui/local_folder.hpp"
#include "app/viewer_ui/pane_header.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/gunluk/csv.hpp"

namespace norvale::viewer_ui {

namespace {

constexpr float root_row_height = 30;

std::string detail_text(const RowFields& fields) {
    std::string date = gunluk::tarih_metni(fields.modified);
    return fields.is_dir ? date : size_text(fields.size) + "   " + date;
}

// A 15 × 11 body with a 7 × 3 tab on its top edge at the left end.
void draw_folder_glyph(ImDrawList& painter, ImVec2 centre, kit::Colour colour) {
    const ImVec2 min{centre.x - 7.5F, centre.y - 5.5F};
    painter.AddRectFilled(min, {centre.x + 7.5F, centre.y + 5.5F}, kit::packed(colour), 2);
    painter.AddRectFilled({min.x, min.y - 3}, {min.x + 7, min.y}, kit::packed(colour), 1);
}

void draw_monitor_glyph(ImDrawList& painter, ImVec2 centre, kit::Colour colour) {
    const ImU32 ink = kit::packed(colour);
    const float bottom = centre.y + 4.65F;
    const float stand_end = bottom + 2.7F;
    painter.AddRect({centre.x - 7.5F, centre.y - 4.65F}, {centre.x + 7.5F, bottom}, ink, 1, ImDrawFlags_None, 1.5F);
    painter.AddLine({centre.x, bottom}, {centre.x, stand_end}, ink, 1.5F);
    painter.AddLine({centre.x - 3, stand_end}, {centre.x + 3, stand_end}, ink, 1.5F);
}

// `text` at `size` in `family`, its left (or right) edge at `x`, centred on `middle`.
void row_text(kit::Ui& ui, kit::TextStyle style, std::string_view text, float x, float middle, kit::Colour colour,
              bool right_edge = false) {
    const std::string& shown = ui.shown(text);
    ImFont* font = ui.font(style);
    const ImVec2 extent = font->CalcTextSizeA(style.size, FLT_MAX, 0, shown.c_str());
    const float left = right_edge ? x - extent.x : x;
    ImGui::GetWindowDrawList()->AddText(font, style.size, {left, middle - extent.y / 2}, kit::packed(colour),
                                        shown.c_str());
}

bool is_selected(const std::vector<std::string>& selection, std::string_view name) {
    return std::ranges::find(selection, name) != selection.end();
}

void toggle(std::vector<std::string>& selection, std::string_view name) {
    if (std::erase(selection, name) == 0) selection.emplace_back(name);
}

struct RowClick {
    bool toggled = false;
    bool opened = false;  // a double click on a folder
};

// A row of a pane's list: a drag source of `payload` named by the pane's
// word and the entry's name.
RowClick list_row(kit::Ui& ui, std::string_view pane_word, const char* payload, const RowFields& fields,
                  bool selected) {
    ImGui::PushID(pane_word.data(), pane_word.data() + pane_word.size());
    ImGui::PushID(fields.name.data(), fields.name.data() + fields.name.size());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size{ImGui::GetContentRegionAvail().x, file_row_height};
    RowClick click;
    click.toggled = ImGui::InvisibleButton("##satir", size);
    const bool hovered = ImGui::IsItemHovered();
    click.opened = fields.is_dir && hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    if (ImGui::BeginDragDropSource()) {
        ImGui::SetDragDropPayload(payload, fields.name.data(), fields.name.size());
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(size);
        file_row(ui, {at, {at.x + size.x, at.y + size.y}}, fields, true);
        ImGui::EndDragDropSource();
    }
    file_row(ui, {min, {min.x + size.x, min.y + size.y}}, fields, selected);
    ImGui::PopID();
    ImGui::PopID();
    return click;
}

// Only the rows in view are laid out, so a folder of any size costs the
// same per frame.
void each_visible(std::size_t count, const std::function<void(std::size_t)>& row) {
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(count));
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) row(static_cast<std::size_t>(i));
    }
}

float notice_reserve(const kit::Ui& ui, bool notice) {
    return notice ? ui.theme().widget_height + 20 + ImGui::GetStyle().ItemSpacing.y : 0;
}

// The list's scroll area, a drop zone for `accepted` that leaves
// `reserve_below` under it; the name released over it, if any.
std::optional<std::string> drop_list(kit::Ui& ui, const char* id, const char* accepted, float reserve_below,
                                     const std::function<void()>& contents) {
    const ImGuiPayload* dragged = ImGui::GetDragDropPayload();
    const bool foreign = dragged != nullptr && !dragged->IsDataType(accepted);
    ImGui::BeginChild(id, {0, -reserve_below}, false);
    contents();
    if (foreign) {  // the look of a zone that takes nothing being dragged
        const ImGuiWindow& list = *ImGui::GetCurrentWindow();
        ImGui::GetWindowDrawList()->AddRectFilled(list.Rect().Min, list.Rect().Max,
                                                  kit::packed(kit::scale(ui.brand().panel, 0.55F)));
    }
    ImGui::EndChild();
    const ImRect zone{ImGui::GetItemRectMin(), ImGui::GetItemRectMax()};
    std::optional<std::string> dropped;
    if (ImGui::BeginDragDropTargetCustom(zone, ImGui::GetID(id))) {
        if (const ImGuiPayload* taken = ImGui::AcceptDragDropPayload(accepted)) {
            dropped.emplace(static_cast<const char*>(taken->Data), static_cast<std::size_t>(taken->DataSize));
        }
        ImGui::EndDragDropTarget();
    }
    return dropped;
}

void empty_label(kit::Ui& ui, std::string_view text) { kit::label(ui, text, 12, ui.brand().label); }

// A root of the host's top level; true when clicked.
bool root_row(kit::Ui& ui, const proto::RootEntry& root) {
    const brand::Brand& b = ui.brand();
    ImGui::PushID(root.path.data(), root.path.data() + root.path.size());
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 size{ImGui::GetContentRegionAvail().x, root_row_height};
    const bool clicked = ImGui::InvisibleButton("##kok", size);
    const ImVec2 max{min.x + size.x, min.y + size.y};
    const float middle = min.y + size.y / 2;
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (ImGui::IsItemHovered()) painter.AddRectFilled(min, max, kit::packed(towards_primary(ui, b.panel, 0.07F)), 6);
    draw_monitor_glyph(painter, {min.x + 14, middle - 1.5F}, b.primary);
    row_text(ui, {kit::bold_family, 13.5F}, dil::cevir_ileti(root.label), min.x + 30, middle, b.text);
    row_text(ui, {kit::proportional_family, 11}, root.path, max.x - 6, middle, b.label, true);
    ImGui::PopID();
    return clicked;
}

std::optional<std::string> root_rows(kit::Ui& ui, const std::vector<proto::RootEntry>& roots) {
    if (roots.empty()) {
        empty_label(ui, dil::cevir("Uzak bilgisayarda göz atılabilecek klasör tanımlı değil."));
        return std::nullopt;
    }
    std::optional<std::string> target;
    for (const auto& root : roots) {
        if (root_row(ui, root)) target = root.path;
    }
    return target;
}

std::optional<std::string> remote_rows(kit::Ui& ui, DosyalarUi& files, const std::string& path) {
    const auto shown = visible_remote_indices(files);
    if (shown.empty()) {
        empty_label(ui, dil::cevir("Bu klasörde gösterilecek öğe yok"));
        return std::nullopt;
    }
    std::optional<std::string> target;
    each_visible(shown.size(), [&](std::size_t at) {
        const proto::DirEntry& entry = files.remote_listing->entries[shown[at]];
        const auto click = list_row(ui, "uzak", remote_payload, {entry.name, entry.folder, entry.size, entry.modified},
                                    is_selected(files.remote_selection, entry.name));
        if (click.toggled) toggle(files.remote_selection, entry.name);
        if (click.opened) target = remote_child(path, entry.name);
    });
    return target;
}

std::optional<std::filesystem::path> local_rows(kit::Ui& ui, DosyalarUi& files) {
    const auto shown = visible_local_indices(files);
    if (shown.empty()) {
        empty_label(ui, dil::cevir("Bu klasörde gösterilecek öğe yok"));
        return std::nullopt;
    }
    std::optional<std::filesystem::path> opened;
    each_visible(shown.size(), [&](std::size_t at) {
        const LocalEntry& entry = files.local_entries[shown[at]];
        const auto click = list_row(ui, "yerel", local_payload, {entry.name, entry.is_dir, entry.size, entry.modified},
                                    is_selected(files.local_selection, entry.name));
        if (click.toggled) toggle(files.local_selection, entry.name);
        if (click.opened) opened = entry.path;
    });
    return opened;
}

}  // namespace

void file_row(kit::Ui& ui, const ImRect& area, const RowFields& fields, bool selected) {
    const brand::Brand& b = ui.brand();
    ImDrawList& painter = *ImGui::GetWindowDrawList();
    if (selected) painter.AddRectFilled(area.Min, area.Max, kit::packed(towards_primary(ui, b.panel, 0.14F)), 6);
    const float middle = (area.Min.y + area.Max.y) / 2;
    if (fields.is_dir) {
        draw_folder_glyph(painter, {area.Min.x + 12, middle}, b.accent);
    } else {
        kit::draw_document_icon(painter, area.Min.x + 12, middle, 7, b.label);
    }
    row_text(ui, {kit::proportional_family, 13}, fields.name, area.Min.x + 26, middle, selected ? b.primary : b.text);
    row_text(ui, {kit::proportional_family, 11}, detail_text(fields), area.Max.x - 4, middle, b.label, true);
}

void pane_frame(kit::Ui& ui, const char* id, ImVec2 size, const std::function<void()>& body) {
    const brand::Brand& b = ui.brand();
    ImGui::PushStyleColor(ImGuiCol_ChildBg, kit::straight(b.panel));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::straight(b.border));
    ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 10);
    ImGui::PushStyleVar(ImGuiStyleVar_ChildBorderSize, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {10, 10});
    ImGui::BeginChild(id, size, true, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor(2);
    body();
    ImGui::EndChild();
}

void local_pane(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    local_pane_header(ui, files);
    kit::label(ui, text::decode_lossy(files.local_folder.native()), 11, ui.brand().label);
    text_field(ui, "##yerel-ara", dil::cevir("Ara"), files.local_search);
    kit::add_space(4);
    std::optional<std::filesystem::path> opened;
    const auto dropped =
        drop_list(ui, "##yerel-liste", remote_payload, notice_reserve(ui, files.local_error.has_value()),
                  [&] { opened = local_rows(ui, files); });
    if (dropped) {
        files.remote_selection = {*dropped};
        if (auto download = request_download(files)) commands.emplace_back(std::move(*download));
    }
    if (opened) {
        files.local_folder = std::move(*opened);
        load_folder(files);
    }
    if (files.local_error) error_notice(ui, *files.local_error);
}

void remote_pane(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    const RemoteView view = remote_view(files);
    remote_pane_header(ui, files, view, commands);
    kit::label(ui, view.path.empty() ? std::string(dil::cevir("Açılabilen klasörler")) : view.path, 11,
               ui.brand().label);
    file_panel_toolbar(ui, files, view);
    kit::add_space(4);
    if (!files.remote_listing && files.listing_pending) {
        remote_loading_row(ui);
        return;
    }
    std::optional<std::string> target;
    const auto dropped =
        drop_list(ui, "##uzak-liste", local_payload, notice_reserve(ui, files.remote_error.has_value()),
                  [&] { target = view.path.empty() ? root_rows(ui, view.roots) : remote_rows(ui, files, view.path); });
    if (dropped) {
        files.local_selection = {*dropped};
        if (auto upload = request_upload(files)) commands.emplace_back(std::move(*upload));
    }
    if (target) commands.emplace_back(request_listing(files, std::move(*target)));
    if (files.remote_error) error_notice(ui, dil::cevir_ileti(*files.remote_error));
}

}  // namespace norvale::viewer_ui
