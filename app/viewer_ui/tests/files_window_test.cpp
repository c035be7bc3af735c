// The file window in frames of a headless toolkit context: dragging
// between the panes and the dialogs' modality.
#include "app/viewer_ui/files_window.hpp"

#include <SDL2/SDL_scancode.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string_view>

#include "app/viewer_ui/rules.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::viewer_ui {
namespace {

namespace komut = kuyruk::komut;

constexpr float screen_width = 1200;
constexpr float screen_height = 800;

class FilesWindow : public ::testing::Test {
protected:
    FilesWindow() {
        ImGui::SetCurrentContext(context_.imgui());
        files_.open = true;
        files_.browse_allowed = true;
    }

    // One frame; the commands it sent are kept in `sent_`.
    void frame(std::vector<qel_cizici::InputEvent> events = {}) {
        context_.run_pass({ui_yazilim::Rect{0, 0, screen_width, screen_height}, std::move(events)}, 1, [&] {
            for (auto& next : dosyalar_window(kit_, files_)) {
                sent_.push_back(std::move(std::get<viewer::viewer_command::Queue>(next).command));
            }
        });
    }
    void move_to(ImVec2 at) { frame({qel_cizici::PointerMoved{at.x, at.y}}); }
    void button(bool pressed) { frame({qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, pressed, {}}}); }

    // The toolkit window whose name contains `part` and that was drawn in
    // the last frame.
    static const ImGuiWindow* drawn(std::string_view part) {
        for (const ImGuiWindow* window : ImGui::GetCurrentContext()->Windows) {
            if (window->Active && std::string_view(window->Name).find(part) != std::string_view::npos) return window;
        }
        return nullptr;
    }

    template <class Command>
    std::vector<Command> sent() const {
        std::vector<Command> found;
        for (const auto& next : sent_) {
            if (const auto* wanted = std::get_if<Command>(&next)) found.push_back(*wanted);
        }
        return found;
    }

    qel_cizici::UiContext context_;
    kit::Ui kit_{context_, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
    DosyalarUi files_;
    std::vector<kuyruk::KuyrukKomutu> sent_;
};

TEST_F(FilesWindow, DraggingALocalRowOntoTheRemotePaneUploadsThatEntryOnce) {
    files_.local_entries = {{.name = "a.txt", .folded = "a.txt", .path = "/yerel/a.txt", .size = 3},
                            {.name = "b.txt", .folded = "b.txt", .path = "/yerel/b.txt", .size = 4}};
    files_.local_selection = {"b.txt"};  // the drop sends only the dragged entry
    proto::host_msg::DirListing listing;
    listing.path = "/uzak";
    listing.writable = true;
    files_.remote_listing = listing;
    frame();
    const ImGuiWindow* local_list = drawn("##yerel-liste");
    const ImGuiWindow* remote_list = drawn("##uzak-liste");
    ASSERT_NE(local_list, nullptr);
    ASSERT_NE(remote_list, nullptr);
    const ImVec2 first_row{local_list->Pos.x + 40, local_list->Pos.y + 10};
    const ImVec2 target = remote_list->Rect().GetCenter();

    move_to(first_row);
    button(true);
    move_to({first_row.x + 30, first_row.y + 5});  // the drag starts
    move_to(target);
    move_to({target.x + 2, target.y + 2});
    button(false);
    frame();

    const auto uploads = sent<komut::Gonder>();
    ASSERT_EQ(uploads.size(), 1U);
    EXPECT_EQ(uploads[0].yollar, std::vector<std::string>{"/yerel/a.txt"});
    EXPECT_EQ(uploads[0].hedef, "/uzak");
    EXPECT_TRUE(files_.local_selection.empty());
    EXPECT_EQ(sent_.size(), 1U);
}

TEST_F(FilesWindow, EscapeAndClicksBesideTheDialogsLeaveThemOpenAndTheQuestionAloneClosesItsOwn) {
    files_.new_folder_dialog = "yarim";
    files_.rename_dialog = {"/uzak/a", "b"};
    files_.trash_dialog = {"/uzak/c", "c"};
    files_.queue.soru = {{7, "rapor.txt"}};
    frame();
    for (const char* dialog : {"##yeni-klasor", "##yeniden-adlandir", "##cop-kutusu", "##cakisma"}) {
        EXPECT_NE(drawn(dialog), nullptr) << dialog;
    }
    const qel_cizici::KeyEvent escape{SDL_SCANCODE_ESCAPE, true, {}};
    frame({escape});
    frame({qel_cizici::KeyEvent{SDL_SCANCODE_ESCAPE, false, {}}});
    move_to({4, 4});  // the backdrop, beside every dialog
    button(true);
    button(false);
    frame();
    EXPECT_EQ(files_.new_folder_dialog, "yarim");
    EXPECT_TRUE(files_.rename_dialog);
    EXPECT_TRUE(files_.trash_dialog);
    EXPECT_NE(drawn("##cakisma"), nullptr);
    EXPECT_TRUE(sent_.empty());

    // The conflict dialog has no closing button of its own.
    files_.queue.soru.reset();
    frame();
    EXPECT_EQ(drawn("##cakisma"), nullptr);
    EXPECT_NE(drawn("##yeni-klasor"), nullptr);
}

TEST_F(FilesWindow, AClosedWindowDrawsNothingNotEvenAPendingQuestion) {
    files_.open = false;
    files_.queue.soru = {{7, "rapor.txt"}};
    frame();
    EXPECT_EQ(drawn("Dosyalar"), nullptr);
    EXPECT_EQ(drawn("##cakisma"), nullptr);
    files_.open = true;
    frame();
    EXPECT_NE(drawn("##cakisma"), nullptr);
}

// The host can withdraw browsing while the window is open: the window goes
// and says why; it stays closed when browsing comes back.
TEST_F(FilesWindow, BrowsingWithdrawnClosesTheWindowWithItsToast) {
    ViewerUi ui = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    ui.files = files_;
    apply_event(ui, viewer::viewer_event::FileBrowseAllowed{false}, Clock::now());
    files_ = ui.files;
    frame();
    EXPECT_EQ(drawn("Dosyalar"), nullptr);
    ASSERT_EQ(ui.toasts.size(), 1U);
    EXPECT_EQ(ui.toasts[0].text, "Uzak bilgisayar dosyalara göz atma iznini geri aldı");
    apply_event(ui, viewer::viewer_event::FileBrowseAllowed{true}, Clock::now());
    EXPECT_FALSE(ui.files.open);
    EXPECT_EQ(ui.toasts.size(), 1U);
}

}  // namespace
}  // namespace norvale::viewer_ui
