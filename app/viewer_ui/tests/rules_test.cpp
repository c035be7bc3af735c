// The viewer window's rules over its plain state: the session's events, the
// display fit, the notices' lives, the picture's place and the texts.
#include "app/viewer_ui/rules.hpp"

#include <gtest/gtest.h>

#include "core/dil/dil.hpp"
#include "rt/detail/result.hpp"
#include "rt/mpsc.hpp"

namespace norvale::viewer_ui {
namespace {

namespace event = viewer::viewer_event;
namespace command = viewer::viewer_command;

const Clock::time_point t0{std::chrono::hours(1)};

ViewerUi fresh() {
    return make_viewer_ui(config::parse_target("123456789"), "", std::nullopt, config::Config{}, "/indirilenler");
}

std::vector<std::string> toast_texts(const ViewerUi& ui) {
    std::vector<std::string> texts;
    for (const auto& toast : ui.toasts) texts.push_back(toast.text);
    return texts;
}

std::vector<std::string> listed(const std::vector<viewer::ViewerCommand>& commands) {
    std::vector<std::string> paths;
    for (const auto& c : commands) {
        paths.push_back(std::get<kuyruk::komut::Listele>(std::get<command::Queue>(c).command).yol);
    }
    return paths;
}

proto::host_msg::DirListing listing(std::string path, std::vector<proto::RootEntry> roots = {}) {
    proto::host_msg::DirListing made;
    made.path = std::move(path);
    made.roots = std::move(roots);
    made.writable = true;
    return made;
}

TEST(ViewerEvents, OnlyAWithdrawalAfterTheFirstPermissionsToastsItsLabelInTableOrder) {
    auto ui = fresh();
    proto::SessionPerms all{true, true, true, true, true, true, true, true};
    apply_event(ui, event::Permissions{all}, t0);
    EXPECT_TRUE(ui.toasts.empty());  // the first set of a session tells nothing
    auto fewer = all;
    fewer.clipboard = false;
    fewer.restart = false;
    fewer.view = false;  // not one of the seven a person switches
    apply_event(ui, event::Permissions{fewer}, t0);
    EXPECT_EQ(toast_texts(ui), (std::vector<std::string>{"Uzak bilgisayar bu özelliği kapattı: Pano",
                                                         "Uzak bilgisayar bu özelliği kapattı: Yeniden başlatma"}));
    EXPECT_EQ(ui.remote_perms, fewer);
}

TEST(ViewerEvents, TheTransferCardFollowsProgressAndHidesOnAFinishedLastEvent) {
    struct Case {
        std::uint64_t done, total;
        std::string path;
        bool shown;
    };
    for (const auto& c :
         std::vector<Case>{{5, 10, "a.txt", true}, {10, 10, "a.txt", true}, {5, 10, "", true}, {10, 10, "", false}}) {
        auto ui = fresh();
        apply_event(ui, event::FileProgress{.name = "a", .path = c.path, .done = c.done, .total = c.total}, t0);
        EXPECT_EQ(ui.transfer_progress.has_value(), c.shown) << c.done << "/" << c.total << " " << c.path;
        EXPECT_EQ(ui.progress_at, t0);
    }
    auto ui = fresh();
    apply_event(ui, event::FileProgress{.name = "a", .path = "", .done = 1, .total = 10}, t0);
    expire_progress(ui, t0 + 10s);
    EXPECT_TRUE(ui.transfer_progress);  // ten seconds exactly keep it
    expire_progress(ui, t0 + 10s + 1ms);
    EXPECT_FALSE(ui.transfer_progress);
}

TEST(ViewerEvents, ListingsAndResultsDriveTheRemoteFolderRequests) {
    auto ui = fresh();
    ui.files.remote_selection = {"x"};
    // A top level with one root opens that root straight away.
    auto one_root = apply_event(ui, event::DirectoryListing{listing("", {{"/home/a", "Ev"}})}, t0);
    EXPECT_EQ(listed(one_root.commands), std::vector<std::string>{"/home/a"});
    EXPECT_TRUE(ui.files.listing_pending);
    EXPECT_TRUE(ui.files.remote_selection.empty());
    auto two_roots = apply_event(ui, event::DirectoryListing{listing("", {{"/a", "A"}, {"/b", "B"}})}, t0);
    EXPECT_TRUE(two_roots.commands.empty());
    EXPECT_FALSE(ui.files.listing_pending);
    apply_event(ui, event::DirectoryListing{listing("/a/b")}, t0);
    // A success reads the folder again; a failure is told and kept as received.
    EXPECT_EQ(listed(apply_event(ui, event::RequestRefused{1, ""}, t0).commands), std::vector<std::string>{"/a/b"});
    EXPECT_TRUE(apply_event(ui, event::RequestRefused{0, "silinemedi: izin yok"}, t0).commands.empty());
    EXPECT_EQ(ui.files.remote_error, "silinemedi: izin yok");
    EXPECT_FALSE(ui.files.listing_pending);
    EXPECT_EQ(toast_texts(ui), std::vector<std::string>{"silinemedi: izin yok"});
}

TEST(ViewerEvents, EndedDropsTheSenderAndAnAbsentClipboardListClearsTheOffer) {
    auto ui = fresh();
    auto [sender, receiver] = rt::mpsc::unbounded<viewer::ViewerCommand>();
    ui.session.commands = sender;
    apply_event(ui, event::RemoteClipboardFiles{viewer::viewer_event::RemoteClipboardList{{"a.txt"}, 1}}, t0);
    EXPECT_TRUE(ui.remote_clipboard_files);
    apply_event(ui, event::RemoteClipboardFiles{std::nullopt}, t0);
    EXPECT_FALSE(ui.remote_clipboard_files);
    apply_event(ui, event::Ended{"Parola yanlış"}, t0);
    EXPECT_FALSE(ui.session.commands);
    EXPECT_TRUE(ui.focus_password);
    EXPECT_EQ(std::get<state::Ended>(ui.state).reason, "Parola yanlış");
}

// The core translates its own texts, but the runtime's time-out knows no
// language: the window shows it in its own, found by its kind, while a
// text that merely reads the same stays as it came.
TEST(ViewerEvents, AnEndedReasonShowsTheRuntimesTimeOutInTheWindowsLanguage) {
    dil::dil_sec("en");
    const Error timed_out = Error(rt::timeout_text).with_kind(rt::WaitFailure::timed_out);
    struct Case {
        std::string name;
        Error error;
        std::string shown;
    };
    const std::vector<Case> cases{
        {"the time-out is translated", Error("Could not connect to 127.0.0.1:9", timed_out),
         "Could not connect to 127.0.0.1:9: timed out"},
        {"a wrapped time-out is translated where it stands",
         Error("Could not connect to the server", timed_out.wrap("punch")),
         "Could not connect to the server: punch: timed out"},
        {"the same words without the kind stay", Error("Could not connect", Error("zaman aşımı")),
         "Could not connect: zaman aşımı"},
    };
    for (const auto& c : cases) {
        auto ui = fresh();
        apply_event(ui, event::Ended{c.error.full_text(), viewer::ConnectStage::punch, c.error}, t0);
        EXPECT_EQ(std::get<state::Ended>(ui.state).reason, c.shown) << c.name;
    }
    dil::dil_sec("tr");
}

TEST(ViewerEvents, ConnectedSetsTheTitleAndSwapsModifiersOnlyForAMacHost) {
    struct Case {
        proto::Platform os;
        bool swap_setting;
        bool swapped;
        std::string title;
    };
    for (const auto& c : std::vector<Case>{{proto::Platform::MacOs, true, true, "Norvale — ev (macOS)"},
                                           {proto::Platform::MacOs, false, false, "Norvale — ev (macOS)"},
                                           {proto::Platform::Linux, true, false, "Norvale — ev (Linux)"},
                                           {proto::Platform::Other, true, false, "Norvale — ev (Diğer)"}}) {
        auto ui = fresh();
        ui.config.swap_cmd_ctrl = c.swap_setting;
        const auto effects =
            apply_event(ui, event::Connected{{.name = "ev", .os = c.os, .displays = {}, .note = ""}, "doğrudan"}, t0);
        EXPECT_EQ(effects.title, c.title);
        EXPECT_EQ(ui.swap_active, c.swapped) << c.title;
        EXPECT_TRUE(is_connected(ui));
        EXPECT_EQ(ui.route, "doğrudan");
    }
}

TEST(ViewerEvents, DeviceIdentityToastsAKnownNameOrAFirstSighting) {
    struct Case {
        bool known;
        std::string name;
        std::vector<std::string> toasts;
    };
    for (const auto& c : std::vector<Case>{{true, "Ofis", {"Bilinen cihaz: Ofis (AB:CD)"}},
                                           {true, "", {}},
                                           {false, "", {"Bu cihaz ilk kez görülüyor. Cihaz anahtarı: AB:CD"}}}) {
        auto ui = fresh();
        apply_event(ui, event::DeviceIdentity{c.known, "AB:CD", c.name}, t0);
        EXPECT_EQ(toast_texts(ui), c.toasts) << c.name;
        EXPECT_EQ(ui.known_device, c.known);
    }
}

TEST(ViewerFit, TheSizeIsSentOnceItStoodStillAndSmallChangesAfterwardsSendNothing) {
    auto ui = fresh();
    auto step = fit_step(ui, 1280.4F, 720, t0);
    EXPECT_EQ(step.repaint_after, 120ms);
    EXPECT_FALSE(step.resize);
    // Within 8 of the waiting size the clock keeps running.
    EXPECT_FALSE(fit_step(ui, 1288, 712, t0 + 699ms).resize);
    step = fit_step(ui, 1288, 712, t0 + 700ms);
    ASSERT_TRUE(step.resize);
    EXPECT_EQ(step.resize->width, 1288U);
    EXPECT_EQ(step.resize->height, 712U);
    EXPECT_FALSE(fit_step(ui, 1293, 717, t0 + 2s).repaint_after);  // 5 points off the sent size
    // Nine points away restarts the wait.
    EXPECT_EQ(fit_step(ui, 1297, 712, t0 + 3s).repaint_after, 120ms);
    EXPECT_FALSE(fit_step(ui, 1310, 712, t0 + 3s + 700ms).resize);
    EXPECT_TRUE(fit_step(ui, 1310, 712, t0 + 4s + 400ms).resize);
    // HostInfo again re-arms the fit for the same size.
    apply_event(ui, event::HostInfo{true, 5}, t0);
    EXPECT_FALSE(fit_step(ui, 1310, 712, t0 + 5s).resize);
    EXPECT_TRUE(fit_step(ui, 1310, 712, t0 + 5s + 700ms).resize);
}

TEST(ViewerNotices, ToastsLiveSixSecondsAndTheNewestIsShown) {
    std::vector<Toast> toasts{{t0 - 7s, "eski"}, {t0 - 5900ms, "sınırda"}, {t0 - 1s, "yeni"}, {t0 + 1s, "ileride"}};
    prune_toasts(toasts, t0);
    ASSERT_EQ(toasts.size(), 3U);
    EXPECT_EQ(toasts.front().text, "sınırda");
    EXPECT_EQ(shown_toast(toasts), "ileride");
    prune_toasts(toasts, t0 + 100ms);  // six seconds old now
    EXPECT_EQ(toasts.front().text, "yeni");
    toasts.clear();
    EXPECT_FALSE(shown_toast(toasts));
}

TEST(ViewerPicture, ThePictureFitsTheAreaCentredAndSmallPicturesAreEnlarged) {
    struct Case {
        float area_w, area_h, w, h;
        PictureRect rect;
    };
    for (const auto& c : std::vector<Case>{{1280, 720, 1920, 1080, {0, 0, 1280, 720}},
                                           {1280, 1000, 1920, 1080, {0, 140, 1280, 720}},
                                           {1280, 960, 640, 480, {0, 0, 1280, 960}}}) {
        EXPECT_EQ(picture_rect(0, 0, c.area_w, c.area_h, c.w, c.h), c.rect) << c.area_w << "x" << c.area_h;
    }
    EXPECT_EQ(picture_rect(10, 20, 1280, 720, 1920, 1080), (PictureRect{10, 20, 1280, 720}));
}

TEST(ViewerTexts, StatisticsAndTransferAmounts) {
    EXPECT_EQ(stats_text({.fps = 29.6F, .mbps = 4.26F, .rtt_ms = 37.4F, .width = 1920, .height = 1080}, "R"),
              "30 fps · 4.3 Mbps · 37 ms · 1920x1080 · R");
    struct Case {
        std::uint64_t done, total;
        float fraction;
        std::string amounts;
    };
    for (const auto& c : std::vector<Case>{{2'500'000, 10'000'000, 0.25F, "%25  ·  2.5 / 10.0 MB"},
                                           {0, 5'000'000'000, 0, "%0  ·  0.0 / 5000.0 MB"},
                                           {0, 0, 0, "%0  ·  0.0 / 0.0 MB"}}) {
        const auto texts =
            transfer_texts({.name = "rapor.pdf", .path = "", .done = c.done, .total = c.total, .outgoing = true});
        EXPECT_EQ(texts.amounts, c.amounts);
        EXPECT_FLOAT_EQ(texts.fraction, c.fraction);
        EXPECT_EQ(texts.file, "rapor.pdf");
    }
}

TEST(ViewerStart, VideoChoicesTitleAndVolumeFromTheSettings) {
    struct Case {
        std::uint32_t fps;
        std::string quality;
        std::uint32_t sent_fps;
        proto::Quality sent_quality;
    };
    for (const auto& c : std::vector<Case>{{5, "speed", 15, proto::Quality::Speed},
                                           {500, "quality", 120, proto::Quality::High},
                                           {60, "Speed", 60, proto::Quality::Balanced},
                                           {30, "balanced", 30, proto::Quality::Balanced}}) {
        config::Config settings;
        settings.viewer_max_fps = c.fps;
        settings.viewer_quality = c.quality;
        settings.viewer_max_width = 2560;
        const auto video = video_choices(settings);
        EXPECT_EQ(video.max_fps, c.sent_fps) << c.fps;
        EXPECT_EQ(video.quality, c.sent_quality) << c.quality;
        EXPECT_EQ(video.max_width, 2560U);
        EXPECT_FALSE(video.show_cursor);
    }
    config::Config loud;
    loud.viewer_audio_level = 1.7F;
    EXPECT_EQ(make_viewer_ui(config::parse_target("1.2.3.4"), "", std::nullopt, loud, "/d").audio_level, 1.0F);
    EXPECT_EQ(window_title("Norvale", config::parse_target("123-456-789")), "Norvale — 123 456 789");
    EXPECT_EQ(window_title("Norvale", config::parse_target("10.0.0.5:24318")), "Norvale — 10.0.0.5:24318");
}

TEST(ViewerStart, ARetryKeepsNoticesAndIdentityButResetsTheSessionsState) {
    auto ui = fresh();
    push_toast(ui, "kalır", t0);
    ui.fingerprint = "AB";
    ui.stats.fps = 30;
    ui.perms_known = true;
    ui.remote_perms = {};
    ui.sound_on = true;
    ui.frame_seq = 9;
    ui.key_changed = event::DeviceKeyChanged{"N", "E", ""};
    ui.files.open = true;
    ui.trusted_fingerprint = "N";
    ui.state = state::Ended{"x"};
    reset_for_new_session(ui, {}, "/indirilenler");
    EXPECT_EQ(toast_texts(ui), std::vector<std::string>{"kalır"});
    EXPECT_EQ(ui.fingerprint, "AB");
    EXPECT_EQ(ui.stats.fps, 30);
    EXPECT_EQ(ui.trusted_fingerprint, "N");
    EXPECT_FALSE(ui.perms_known);
    EXPECT_EQ(ui.remote_perms, default_remote_perms());
    EXPECT_FALSE(ui.sound_on);
    EXPECT_EQ(ui.frame_seq, 0U);
    EXPECT_FALSE(ui.key_changed);
    EXPECT_FALSE(ui.files.open);
    EXPECT_TRUE(std::holds_alternative<state::Connecting>(ui.state));
    EXPECT_EQ(session_options(ui).trusted_fingerprint, "N");
    EXPECT_FALSE(session_options(ui).accept_changed_key);
}

}  // namespace
}  // namespace norvale::viewer_ui
