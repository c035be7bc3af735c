// The toolbar, its controls and the actions menu in frames of a headless
// toolkit context, driven by the pointer as a user would; the dialog that
// picks the files to send with a dialog of the test's own.
#include "app/viewer_ui/toolbar.hpp"

#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <map>

#include "app/viewer_ui/actions_menu.hpp"
#include "app/viewer_ui/send_dialog.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::viewer_ui {
namespace {

namespace command = viewer::viewer_command;
using Commands = std::vector<viewer::ViewerCommand>;

// Where an item lies on the screen, as far as the pointer found it.
struct Found {
    float left = 0;
    float right = 0;
    float y = 0;
    ImVec2 centre() const { return {(left + right) / 2, y}; }
};

class Toolbar : public ::testing::Test {
protected:
    Toolbar() {
        ImGui::SetCurrentContext(context_.imgui());
        ui_.state = state::Connected{};
        ui_.remote_info =
            viewer::AcceptedHost{.name = "ofis", .os = proto::Platform::Linux, .displays = {}, .note = ""};
        ui_.remote_perms = {.view = true,
                            .input = true,
                            .clipboard = true,
                            .file_send = true,
                            .file_browse = true,
                            .audio_out = true,
                            .audio_in = true,
                            .restart = true};
        ui_.perms_known = true;
        ui_.fingerprint = "AB:CD:EF:01";
        ui_.files.browse_allowed = true;
    }

    // One frame with `events`; what the toolbar asked for.
    ToolbarRequests frame(std::vector<qel_cizici::InputEvent> events = {}) {
        ToolbarRequests requests;
        context_.run_pass({ui_yazilim::Rect{0, 0, width_, 700}, std::move(events)}, 1,
                          [&] { height_ = viewer_toolbar_panel(kit_, ui_, width_, true, requests); });
        return requests;
    }

    ImGuiID hovered() const { return ImGui::GetCurrentContext()->HoveredId; }

    // Every item the pointer finds along the line at `y`, by id, left to
    // right from `from` to `to`.
    std::map<ImGuiID, Found> scan_line(float y, float from, float to) {
        std::map<ImGuiID, Found> found;
        for (float x = from; x < to; x += 2) {
            frame({qel_cizici::PointerMoved{x, y}});
            if (hovered() == 0) continue;
            auto [at, fresh] = found.try_emplace(hovered(), Found{x, x, y});
            at->second.right = x;
        }
        return found;
    }
    std::map<ImGuiID, Found> scan_row() {
        frame();
        return scan_line(height_ / 2, 0, width_);
    }
    // The items along a column from `top` down, in order.
    std::vector<Found> scan_column(float x, float top, float bottom) {
        std::vector<Found> items;
        std::vector<float> ends;  // the lowest point found on each
        ImGuiID last = 0;
        for (float y = top; y < bottom; y += 2) {
            frame({qel_cizici::PointerMoved{x, y}});
            if (hovered() != 0 && hovered() != last) {
                items.push_back({x, x, y});
                ends.push_back(y);
            }
            if (hovered() != 0) ends.back() = y;
            last = hovered();
        }
        for (std::size_t i = 0; i < items.size(); ++i) items[i].y = (items[i].y + ends[i]) / 2;
        return items;
    }

    // The id of the toolbar's own item named `label`, inside the id scope
    // `scope` when one is given (the kit names its buttons so).
    ImGuiID id_of(const std::string& label, const std::string& scope) {
        ImGuiID id = 0;
        ToolbarRequests ignored;
        context_.run_pass({ui_yazilim::Rect{0, 0, width_, 700}, {}}, 1, [&] {
            viewer_toolbar_panel(kit_, ui_, width_, true, ignored);
            ImGui::Begin("##arac-cubugu");
            if (!scope.empty()) ImGui::PushID(scope.c_str());
            id = ImGui::GetID(label.c_str());
            if (!scope.empty()) ImGui::PopID();
            ImGui::End();
        });
        return id;
    }
    std::optional<Found> find(const std::string& label, const std::string& scope = {}) {
        const auto row = scan_row();
        const auto at = row.find(id_of(label, scope));
        if (at == row.end()) return std::nullopt;
        return at->second;
    }

    // A click: pressed in one frame, released in the next; the requests of both.
    ToolbarRequests click(ImVec2 at) {
        auto pressed = frame({qel_cizici::PointerMoved{at.x, at.y},
                              qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
        auto released = frame({qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
        for (auto& next : released.commands) pressed.commands.push_back(std::move(next));
        pressed.close = pressed.close || released.close;
        pressed.pick_files = pressed.pick_files || released.pick_files;
        pressed.files_opened = pressed.files_opened || released.files_opened;
        if (released.full_screen) pressed.full_screen = released.full_screen;
        return pressed;
    }

    // The entry `index` of the popup that opens under `opener`.
    ToolbarRequests choose(const Found& opener, std::size_t index) {
        click(opener.centre());
        const auto entries = scan_column(opener.left + 30, height_, 500);
        EXPECT_GT(entries.size(), index);
        if (entries.size() <= index) return {};
        return click(entries[index].centre());
    }

    // The width of the tooltip shown now, 0 when none shows.
    static float tooltip_width() {
        const ImGuiWindow* tip = ImGui::FindWindowByName("##Tooltip_00");
        if (tip == nullptr || !tip->Active) return 0;
        return tip->ContentSize.x;
    }
    static float text_width(std::string_view text) {
        return ImGui::CalcTextSize(std::string(dil::cevir(text)).c_str()).x;
    }

    qel_cizici::UiContext context_;
    kit::Ui kit_{context_, *brand::BRAND, kit::theme_from(*brand::BRAND, kit::preset_style(false))};
    ViewerUi ui_ = make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, config::Config{}, "/d");
    float width_ = 1800;
    float height_ = 0;
};

template <class T>
std::vector<T> only(const Commands& commands) {
    std::vector<T> kept;
    for (const auto& next : commands) {
        if (const auto* wanted = std::get_if<T>(&next)) kept.push_back(*wanted);
    }
    return kept;
}

TEST_F(Toolbar, APictureChoiceSendsTheWholeRecordOnceAndOneDisplayHasNoCombo) {
    const auto single = find("##disp");
    EXPECT_FALSE(single) << "one display: no display combo";
    ui_.remote_info->displays = {{0, "Ana ekran", 1920, 1080, true}, {1, "İkinci", 1280, 1024, false}};
    ui_.video = {
        .display = 0, .max_fps = 30, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false};
    const auto display = find("##disp");
    ASSERT_TRUE(display);
    auto sent = only<command::UpdateVideo>(choose(*display, 1).commands);
    ASSERT_EQ(sent.size(), 1U);
    auto wanted = ui_.video;
    wanted.display = 1;
    EXPECT_EQ(sent[0].settings, wanted);
    // The entry already chosen changes nothing.
    EXPECT_TRUE(only<command::UpdateVideo>(choose(*find("##disp"), 1).commands).empty());

    EXPECT_EQ(width_face(0), dil::cevir("Yerel"));
    sent = only<command::UpdateVideo>(choose(*find("##res"), 3).commands);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].settings.max_width, 2560U);
    EXPECT_EQ(width_face(ui_.video.max_width), "2560p");
    sent = only<command::UpdateVideo>(choose(*find("##qual"), 2).commands);
    ASSERT_EQ(sent.size(), 1U);
    wanted.max_width = 2560;
    wanted.quality = proto::Quality::High;
    EXPECT_EQ(sent[0].settings, wanted);
}

TEST_F(Toolbar, SwitchingTheFitOffAsksForTheHostsOwnModeAndOnSendsNothing) {
    EXPECT_FALSE(find(std::string(dil::cevir("Pencereye uydur"))));
    ui_.host_allows_resize = true;
    ui_.fit_resolution = true;
    ui_.sent_fit = FitSize{1280, 720};
    const auto box = find(std::string(dil::cevir("Pencereye uydur")));
    ASSERT_TRUE(box);
    auto off = only<command::Resize>(click(box->centre()).commands);
    ASSERT_EQ(off.size(), 1U);
    EXPECT_EQ(off[0].width, 0U);
    EXPECT_EQ(off[0].height, 0U);
    EXPECT_FALSE(ui_.fit_resolution);
    EXPECT_FALSE(ui_.sent_fit);
    ui_.pending_fit = PendingFit{100, 100, Clock::now()};
    EXPECT_TRUE(click(box->centre()).commands.empty());
    EXPECT_TRUE(ui_.fit_resolution);
    EXPECT_FALSE(ui_.pending_fit);
}

TEST_F(Toolbar, HiddenItReturnsOnlyAtTheTopEdgeWithNoButtonHeld) {
    const auto hide = find(std::string(dil::cevir("Gizle")));
    ASSERT_TRUE(hide);
    click(hide->centre());
    EXPECT_FALSE(ui_.toolbar_visible);
    frame();
    EXPECT_EQ(height_, 0);
    struct Case {
        std::optional<Point> pointer;
        bool held;
        bool returns;
    };
    for (const Case& c : {Case{Point{300, 3.9F}, false, true}, Case{Point{300, 4}, false, false},
                          Case{Point{300, 0}, true, false}, Case{std::nullopt, false, false}}) {
        ui_.toolbar_visible = false;
        ui_.held_buttons = c.held ? std::vector<std::uint8_t>{0} : std::vector<std::uint8_t>{};
        return_toolbar_at_top_edge(ui_, c.pointer);
        EXPECT_EQ(ui_.toolbar_visible, c.returns) << (c.pointer ? c.pointer->y : -1) << " held " << c.held;
    }
}

TEST_F(Toolbar, TheFingerprintShowsOnlyWithMoreThan260PointsLeftAndDisconnectCloses) {
    const auto disconnect = [this] { return find("button", std::string(dil::cevir("Bağlantıyı kes"))); };
    const auto wide = disconnect();
    const auto hide = find(std::string(dil::cevir("Gizle")));
    ASSERT_TRUE(wide && hide);
    // The room left after "Gizle", as near as the pointer finds its edge.
    const auto with_room = [&](float room) {
        width_ = hide->right + ImGui::GetStyle().ItemSpacing.x + 14 + room;
        const auto found = disconnect();
        EXPECT_TRUE(found) << room;
        return found ? width_ - found->right : 0;
    };
    const float with_label = with_room(280);
    const float without_label = with_room(250);
    EXPECT_GT(with_label - without_label, 40) << "the fingerprint's text left of the shield";
    EXPECT_FLOAT_EQ(1800 - wide->right, with_label);
    ui_.fingerprint.clear();
    width_ = 1800;
    const auto unknown = disconnect();
    ASSERT_TRUE(unknown);
    EXPECT_LT(width_ - unknown->right, without_label) << "no identity: no shield either";

    ui_.session.commands.reset();  // the session ended: the window still closes
    const auto ended = click(unknown->centre());
    EXPECT_TRUE(ended.close);
}

TEST_F(Toolbar, DisabledSwitchesTellWhyAndOneSetAudioCarriesBothFlags) {
    const auto sound = find("    ##ses");
    const auto microphone = find("    ##mikrofon");
    ASSERT_TRUE(sound && microphone);
    ui_.remote_perms.audio_out = false;
    ui_.remote_perms.audio_in = false;
    for (const auto& [at, refusal] :
         {std::pair{sound->centre(), "Uzak bilgisayar sistem sesini dinlemeye izin vermiyor"},
          std::pair{microphone->centre(), "Uzak bilgisayar mikrofonla konuşmaya izin vermiyor"}}) {
        frame({qel_cizici::PointerMoved{at.x, at.y}});
        frame();
        EXPECT_FLOAT_EQ(tooltip_width(), text_width(refusal)) << refusal;
        EXPECT_TRUE(click(at).commands.empty()) << refusal;
    }
    EXPECT_FALSE(ui_.sound_on || ui_.mic_on);

    ui_.remote_perms.audio_out = true;
    ui_.remote_perms.audio_in = true;
    ui_.sound_on = true;                      // as the session reported it
    const auto mic = find("    ##mikrofon");  // the volume now stands between them
    ASSERT_TRUE(mic);
    const auto sent = only<command::SetAudio>(click(mic->centre()).commands);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_TRUE(sent[0].system);
    EXPECT_TRUE(sent[0].microphone);
    EXPECT_FALSE(ui_.sound_toggled) << "only the sound switch is the user's sound choice";
    const auto& b = *brand::BRAND;
    EXPECT_EQ(switch_icon_colour(b, true, true, b.error), b.error);
    EXPECT_EQ(switch_icon_colour(b, true, false, b.error), b.text);
    EXPECT_EQ(switch_icon_colour(b, false, true, b.error), b.label);
}

TEST_F(Toolbar, TheVolumeGoesOutEachChangedFrameAndIntoTheSettingsCopyAtTheDragsEnd) {
    ui_.sound_on = true;
    ui_.audio_level = 0.5F;
    ui_.config.viewer_audio_level = 0.5F;
    const auto slider = find("##ses-duzeyi");
    ASSERT_TRUE(slider);
    const float y = slider->y;
    frame({qel_cizici::PointerMoved{slider->left + 1, y},
           qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, true, {}}});
    std::vector<float> sent;
    for (float x : {slider->left + 10, slider->left + 30, slider->left + 30, slider->right}) {
        for (const auto& volume : only<command::SetVolume>(frame({qel_cizici::PointerMoved{x, y}}).commands)) {
            sent.push_back(volume.level);
        }
        EXPECT_FLOAT_EQ(ui_.config.viewer_audio_level, 0.5F) << "still dragging";
    }
    EXPECT_EQ(sent.size(), 3U) << "one per frame that changed the level";
    EXPECT_TRUE(std::ranges::is_sorted(sent));
    frame({qel_cizici::ButtonEvent{qel_cizici::PointerButton::primary, false, {}}});
    EXPECT_FLOAT_EQ(ui_.config.viewer_audio_level, ui_.audio_level);
    EXPECT_TRUE(ui_.audio_level_moved);
    EXPECT_EQ(volume_percent(0.745F), 75);
    EXPECT_EQ(volume_percent(0.125F), 13);
}

TEST_F(Toolbar, TheTransferIndicatorCountsOnlyUnfinishedItems) {
    using kuyruk::OgeDurumu;
    const auto queue_of = [](std::vector<OgeDurumu> states) {
        kuyruk::KuyrukOzeti queue;
        for (const auto state : states) {
            kuyruk::KuyrukOgesi item;
            item.durum = state;
            queue.ogeler.push_back(item);
        }
        return queue;
    };
    EXPECT_FALSE(transfers_running(queue_of({})));
    EXPECT_FALSE(transfers_running(queue_of({OgeDurumu::Bitti, OgeDurumu::Atlandi, OgeDurumu::Hata})));
    for (const auto running :
         {OgeDurumu::Bekliyor, OgeDurumu::Soruluyor, OgeDurumu::Suruyor, OgeDurumu::Duraklatildi}) {
        EXPECT_TRUE(transfers_running(queue_of({OgeDurumu::Bitti, running})));
    }
}

TEST_F(Toolbar, TheClipboardButtonHidesWithItsPermissionWhileTheOfferStays) {
    ui_.remote_clipboard_files = viewer::viewer_event::RemoteClipboardList{{"rapor.pdf", "b", "c"}, 3};
    const std::string text = dil::bicimle(dil::cevir("Uzak panodaki dosyayı al: {}"),
                                          {dil::bicimle(dil::cevir("{} ve {} dosya daha"), {"rapor.pdf", "2"})});
    ASSERT_TRUE(find(text));
    ui_.remote_perms.clipboard = false;
    EXPECT_FALSE(find(text));
    EXPECT_TRUE(ui_.remote_clipboard_files);
    ui_.remote_perms.clipboard = true;
    const auto button = find(text);
    ASSERT_TRUE(button);
    EXPECT_EQ(only<command::RequestClipboardFiles>(click(button->centre()).commands).size(), 1U);
    EXPECT_FALSE(ui_.remote_clipboard_files);
}

TEST_F(Toolbar, TheFilesButtonAsksForTheRootsOnlyWhenNothingIsHeldOrAsked) {
    const auto files = find(std::string(dil::cevir("Dosyalar")));
    ASSERT_TRUE(files);
    auto opened = click(files->centre());
    EXPECT_TRUE(ui_.files.open);
    EXPECT_TRUE(opened.files_opened);
    const auto asked = only<command::Queue>(opened.commands);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(std::get<kuyruk::komut::Listele>(asked[0].command).yol, "");
    EXPECT_TRUE(ui_.files.listing_pending);
    EXPECT_FALSE(click(files->centre()).files_opened);
    EXPECT_FALSE(ui_.files.open);
    // Still waiting for the roots: opening again asks nothing more.
    opened = click(files->centre());
    EXPECT_TRUE(opened.files_opened);
    EXPECT_TRUE(opened.commands.empty());
    ui_.files = fresh_files("/d");
    ui_.files.browse_allowed = true;
    ui_.files.remote_listing = proto::host_msg::DirListing{};
    EXPECT_TRUE(click(files->centre()).commands.empty());
    EXPECT_TRUE(ui_.files.open);
}

class ActionsMenu : public Toolbar {
protected:
    // The menu's items, in order, once it is open.
    std::vector<Found> open_menu() {
        const auto button = find(std::string(dil::cevir("Özel tuşlar")));
        EXPECT_TRUE(button);
        if (!button) return {};
        click(button->centre());
        // The menu opens where the pointer clicked.
        return scan_column(button->centre().x + 30, button->centre().y, 600);
    }
};

TEST_F(ActionsMenu, TheRemoteCursorBoxSendsTheRecordWithOnlyItsFlagChanged) {
    ui_.video = {.display = 1, .max_fps = 60, .quality = proto::Quality::High, .max_width = 1920, .show_cursor = false};
    auto items = open_menu();
    ASSERT_EQ(items.size(), 7U);  // four buttons, three boxes
    const auto first = only<command::UpdateVideo>(click(items[6].centre()).commands);
    const auto second = only<command::UpdateVideo>(click(items[6].centre()).commands);
    ASSERT_EQ(first.size(), 1U);
    ASSERT_EQ(second.size(), 1U);
    EXPECT_TRUE(first[0].settings.show_cursor);
    EXPECT_FALSE(second[0].settings.show_cursor);
    auto same = first[0].settings;
    same.show_cursor = false;
    EXPECT_EQ(same, second[0].settings);
    EXPECT_EQ(second[0].settings, ui_.video);
}

TEST_F(ActionsMenu, RestartOnlyAsksForTheConfirmationAndButtonsCloseTheMenu) {
    auto items = open_menu();
    ASSERT_EQ(items.size(), 7U);
    EXPECT_TRUE(click(items[2].centre()).commands.empty());
    EXPECT_TRUE(ui_.restart_confirm_open);
    EXPECT_TRUE(scan_column(items[2].left, items[0].y - 4, items[6].y + 4).empty()) << "the menu closed";

    items = open_menu();
    const auto sent = only<command::SystemCommand>(click(items[0].centre()).commands);
    ASSERT_EQ(sent.size(), 1U);
    EXPECT_EQ(sent[0].action, proto::SystemAction::SecureAttention);
}

TEST_F(ActionsMenu, WithoutInputTheKeyItemsAreRefusedAndTheRestStaysUsable) {
    const auto items = open_menu();
    ASSERT_EQ(items.size(), 7U);
    EXPECT_EQ(only<command::RequestKeyframe>(click(items[3].centre()).commands).size(), 1U);
    ui_.remote_perms.input = false;
    open_menu();  // where it opened before
    for (const auto& key_item : {items[0], items[1]}) {
        frame({qel_cizici::PointerMoved{key_item.centre().x, key_item.centre().y}});
        frame();
        EXPECT_FLOAT_EQ(tooltip_width(), text_width("Uzak bilgisayar fare ve klavye denetimine izin vermiyor"));
        EXPECT_TRUE(click(key_item.centre()).commands.empty());
    }
    EXPECT_EQ(only<command::RequestKeyframe>(click(items[3].centre()).commands).size(), 1U);

    struct Case {
        std::optional<proto::Platform> os;
        std::string_view label;
    };
    for (const Case& c : {Case{std::nullopt, "Ctrl+Alt+Del / Görev Yöneticisi"},
                          Case{proto::Platform::Linux, "Ctrl+Alt+Del / Görev Yöneticisi"},
                          Case{proto::Platform::Other, "Ctrl+Alt+Del / Görev Yöneticisi"},
                          Case{proto::Platform::MacOs, "Zorla Çık (Cmd+Opt+Esc)"}}) {
        std::optional<viewer::AcceptedHost> host;
        if (c.os) host = viewer::AcceptedHost{.name = "h", .os = *c.os, .displays = {}, .note = ""};
        EXPECT_EQ(secure_attention_label(host), c.label);
    }
}

// A dialog of the test's own, whose jobs run when the test says.
class SendFilesDialog : public ::testing::Test {
protected:
    SendDialog dialog_{platform::FileDialogs{.pick_files =
                                                 [this](std::string_view title) {
                                                     titles_.emplace_back(title);
                                                     return answer_;
                                                 },
                                             .pick_folder = {}},
                       [this](std::function<void()> job) { jobs_.push_back(std::move(job)); }, [this] { ++wakes_; }};
    std::vector<std::filesystem::path> answer_;
    std::vector<std::string> titles_;
    std::vector<std::function<void()>> jobs_;
    int wakes_ = 0;
};

TEST_F(SendFilesDialog, OneShowsAtATimeAndOnlyChosenFilesAreSent) {
    dialog_.open();
    dialog_.open();
    ASSERT_EQ(jobs_.size(), 1U) << "one dialog at a time";
    EXPECT_TRUE(dialog_.showing());
    answer_ = {"/home/a/bir.txt", "/home/a/iki dosya.txt"};
    EXPECT_FALSE(dialog_.take_chosen()) << "nothing while it shows";
    jobs_[0]();
    EXPECT_FALSE(dialog_.showing());
    EXPECT_EQ(wakes_, 1);
    EXPECT_EQ(titles_, std::vector<std::string>{"Uzak cihaza gönderilecek dosyalar"});
    const auto chosen = dialog_.take_chosen();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->files, (std::vector<std::string>{"/home/a/bir.txt", "/home/a/iki dosya.txt"}));
    EXPECT_FALSE(dialog_.take_chosen()) << "sent once";

    answer_.clear();  // cancelled
    dialog_.open();
    ASSERT_EQ(jobs_.size(), 2U);
    jobs_[1]();
    EXPECT_FALSE(dialog_.take_chosen());
}

}  // namespace
}  // namespace norvale::viewer_ui
