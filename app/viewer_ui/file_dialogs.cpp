#include "app/viewer_ui/file_dialogs.hpp"

#include <imgui_stdlib.h>

#include <chrono>
#include <string>

#include "app/kit/modal.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::viewer_ui {

namespace {

namespace komut = kuyruk::komut;

constexpr float dialog_margin = 20;

// The kit's dialog title: an accent bar and the title in bold.
void dialog_title(kit::Ui& ui, std::string_view title) {
    const brand::Brand& b = ui.brand();
    kit::full_width_row(ui, [&] {
        const ImRect bar = kit::allocate(ui, {5, 20});
        ImGui::GetWindowDrawList()->AddRectFilled(bar.Min, bar.Max, kit::packed(b.accent), 3);
        kit::bold_label(ui, title, 17, b.primary);
    });
}

bool cancel_button(kit::Ui& ui, std::string_view text) {
    return kit::outlined_button(ui, ui.brand().panel, ui.brand().text, text);
}

void button_row(kit::Ui& ui, const std::function<void()>& buttons) { ui.row(ui.theme().widget_height, buttons); }

void name_field(kit::Ui& ui, const char* id, std::string_view hint, std::string& name) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x);
    ImGui::InputTextWithHint(id, ui.shown(hint).c_str(), &name);
    kit::add_space(8);
}

// Each returns true when it signals close.
bool new_folder_body(kit::Ui& ui, std::string& name, const std::string& parent, FileCommands& commands) {
    dialog_title(ui, dil::cevir("Yeni klasör"));
    name_field(ui, "##klasor-adi", dil::cevir("Klasör adı"), name);
    const auto sent = name_to_send(name);
    bool close = false;
    button_row(ui, [&] {
        if (primary_action(ui, dil::cevir("Oluştur"), sent.has_value())) {
            commands.emplace_back(komut::KlasorOlustur{parent, *sent});
            close = true;
        }
        close = cancel_button(ui, dil::cevir("Vazgeç")) || close;
    });
    return close;
}

bool rename_body(kit::Ui& ui, std::pair<std::string, std::string>& state, FileCommands& commands) {
    dialog_title(ui, dil::cevir("Yeniden adlandır"));
    name_field(ui, "##yeni-ad", "", state.second);
    const auto sent = name_to_send(state.second);
    bool close = false;
    button_row(ui, [&] {
        if (primary_action(ui, dil::cevir("Kaydet"), sent.has_value())) {
            commands.emplace_back(komut::AdDegistir{state.first, *sent});
            close = true;
        }
        close = cancel_button(ui, dil::cevir("Vazgeç")) || close;
    });
    return close;
}

enum class TrashAnswer : std::uint8_t { none, confirm, cancel };

TrashAnswer trash_body(kit::Ui& ui, const std::pair<std::string, std::string>& state, FileCommands& commands) {
    dialog_title(ui, dil::cevir("Çöp kutusuna taşı"));
    const float width = ImGui::GetContentRegionAvail().x;
    kit::label(ui,
               dil::bicimle(dil::cevir("\"{}\" uzak bilgisayarın çöp kutusuna taşınacak. Kalıcı olarak silinmez; "
                                       "karşı taraf geri alabilir."),
                            {state.second}),
               ui.theme().body.size, ui.brand().text, width);
    kit::add_space(10);
    TrashAnswer answer = TrashAnswer::none;
    button_row(ui, [&] {
        if (kit::danger_button(ui, dil::cevir("Çöp kutusuna taşı"))) {
            commands.emplace_back(komut::Sil{state.first});
            answer = TrashAnswer::confirm;
        }
        if (cancel_button(ui, dil::cevir("Vazgeç"))) answer = TrashAnswer::cancel;
    });
    return answer;
}

void conflict_body(kit::Ui& ui, std::string_view name, bool& apply_to_rest, FileCommands& commands) {
    dialog_title(ui, dil::cevir("Aynı adlı dosya var"));
    const float width = ImGui::GetContentRegionAvail().x;
    kit::label(ui, dil::bicimle(dil::cevir("Hedefte \"{}\" adlı bir dosya zaten var. Ne yapılsın?"), {name}),
               ui.theme().body.size, ui.brand().text, width);
    kit::add_space(6);
    ImGui::Checkbox(ui.shown(dil::cevir("Kalan dosyalara da uygula")).c_str(), &apply_to_rest);
    kit::add_space(10);
    const auto answer = [&](kuyruk::Cakisma choice) { commands.emplace_back(komut::Cevapla{apply_to_rest, choice}); };
    button_row(ui, [&] {
        if (primary_action(ui, dil::cevir("Üzerine yaz"))) answer(kuyruk::Cakisma::UzerineYaz);
        if (cancel_button(ui, dil::cevir("Atla"))) answer(kuyruk::Cakisma::Atla);
        if (cancel_button(ui, dil::cevir("Yeniden adlandır"))) answer(kuyruk::Cakisma::YenidenAdlandir);
        hover_text(dil::cevir("Dosya \"ad (1).uzantı\" olarak kaydedilir"));
    });
}

kit::Modal dialog(kit::Ui& ui, std::string id, float width, std::function<void()> body) {
    return {.id = std::move(id),
            .look = kit::modal_look(ui.brand(), dialog_margin),
            .width = width + 2 * dialog_margin,
            .body = std::move(body)};
}

}  // namespace

void file_dialogs(kit::Ui& ui, DosyalarUi& files, FileCommands& commands) {
    auto new_folder = files.new_folder_dialog;
    auto rename = files.rename_dialog;
    const auto trash = files.trash_dialog;
    bool apply_to_rest = files.apply_to_rest;
    const std::string parent = files.remote_listing ? files.remote_listing->path : std::string();
    bool new_folder_closed = false;
    bool rename_closed = false;
    TrashAnswer trash_answer = TrashAnswer::none;
    std::vector<kit::Modal> shown;
    if (new_folder) {
        shown.push_back(dialog(ui, "##yeni-klasor", 320,
                               [&] { new_folder_closed = new_folder_body(ui, *new_folder, parent, commands); }));
    }
    if (rename) {
        shown.push_back(
            dialog(ui, "##yeniden-adlandir", 340, [&] { rename_closed = rename_body(ui, *rename, commands); }));
    }
    if (trash) {
        shown.push_back(dialog(ui, "##cop-kutusu", 380, [&] { trash_answer = trash_body(ui, *trash, commands); }));
    }
    if (files.queue.soru) {
        const std::string asked = files.queue.soru->second;
        shown.push_back(
            dialog(ui, "##cakisma", 420, [&, asked] { conflict_body(ui, asked, apply_to_rest, commands); }));
    }
    // The window draws on demand: a dialog still taking its size gets its
    // next frame now, not at the next repaint something else asks for.
    if (kit::show_modals(shown)) ui.context().request_repaint(std::chrono::milliseconds(0));
    files.new_folder_dialog = new_folder_closed ? std::nullopt : new_folder;
    files.rename_dialog = rename_closed ? std::nullopt : rename;
    if (trash_answer != TrashAnswer::none) files.trash_dialog.reset();
    if (trash_answer == TrashAnswer::confirm) files.remote_selection.clear();
    files.apply_to_rest = apply_to_rest;
}

}  // namespace norvale::viewer_ui
