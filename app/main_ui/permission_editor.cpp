#include "app/main_ui/permission_editor.hpp"

#include <imgui.h>

#include <string>

#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

constexpr float title_size = 12.5F;
constexpr float column_size = 12;
constexpr float required_size = 11.5F;

// A row's title, its description as the hover text.
void titled(kit::Ui& ui, const PermissionRow& row, float size) {
    kit::label(ui, dil::cevir(row.title), size, ui.brand().text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", std::string(dil::cevir(row.description)).c_str());
}

// `contents` in a row of the toolkit's height, laid out from the far edge.
void from_far_edge(kit::Ui& ui, const std::function<void()>& contents) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ui.right_to_left = !ui.right_to_left;
    ImGui::SetCursorScreenPos(top);
    ui.row(ui.theme().widget_height, contents);
    ui.right_to_left = !ui.right_to_left;
}

// Empty room of `width` in the row being laid out.
void gap(kit::Ui& ui, float width) { (void)kit::allocate(ui, {width, 0}); }

// A switch on `key` of `perms`, written back when flipped; whether it was.
bool perm_switch(kit::Ui& ui, proto::SessionPerms& perms, std::string_view key) {
    bool on = proto::izin_oku(perms, key);
    if (!kit::toggle_switch(ui, on)) return false;
    proto::izin_yaz(perms, key, on);
    return true;
}

}  // namespace

std::optional<PermChange> session_perms_editor(kit::Ui& ui, const IncomingSession& session) {
    proto::SessionPerms working = session.perms;
    bool changed = false;
    for (const PermissionRow& row : permission_rows) {
        ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
        ui.row(ui.theme().widget_height, [&] {
            changed = perm_switch(ui, working, row.key) || changed;
            titled(ui, row, title_size);
        });
        ImGui::PopID();
    }
    if (!changed) return std::nullopt;
    return PermChange{session.session_id, working};
}

void perm_sets_header(kit::Ui& ui) {
    const brand::Brand& b = ui.brand();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ui.row(ui.theme().widget_height, [&] {
        gap(ui, 2);
        kit::label(ui, dil::cevir("Özellik"), column_size, b.label);
    });
    ImGui::SetCursorScreenPos(top);
    from_far_edge(ui, [&] {
        gap(ui, 6);
        kit::label(ui, dil::cevir("Parolalı"), column_size, b.label);
        gap(ui, 26);
        kit::label(ui, dil::cevir("Onaylı"), column_size, b.label);
    });
}

void perm_sets_view_row(kit::Ui& ui) {
    const brand::Brand& b = ui.brand();
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ui.row(ui.theme().widget_height,
           [&] { kit::label(ui, dil::cevir("Ekranı izleme"), ui.theme().body.size, b.text); });
    ImGui::SetCursorScreenPos(top);
    from_far_edge(ui, [&] { kit::label(ui, dil::cevir("zorunlu"), required_size, b.label); });
}

void perm_sets_row(kit::Ui& ui, const PermissionRow& row, proto::SessionPerms& approval,
                   proto::SessionPerms& unattended) {
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::PushID(row.key.data(), row.key.data() + row.key.size());
    ui.row(ui.theme().widget_height, [&] { titled(ui, row, ui.theme().body.size); });
    ImGui::SetCursorScreenPos(top);
    from_far_edge(ui, [&] {
        (void)perm_switch(ui, unattended, row.key);
        gap(ui, 14);
        (void)perm_switch(ui, approval, row.key);
    });
    ImGui::PopID();
}

}  // namespace norvale::main_ui
