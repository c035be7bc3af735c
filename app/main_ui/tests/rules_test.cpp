// The main window's frame rules as case tables over plain state: the start
// page, the host events, the notices, the update notices, the tray's texts,
// the timers of the copies and the prompt, and which dialog answer wins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_ui/dialog_answers.hpp"
#include "app/main_ui/events.hpp"
#include "app/main_ui/prompt.hpp"
#include "app/main_ui/state.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
namespace event = host::host_event;

const Clock::time_point t0 = Clock::time_point() + 1h;

class MainRulesTest : public ::testing::Test {
protected:
    void SetUp() override { dil::dil_sec("tr"); }
    void TearDown() override { dil::dil_sec("tr"); }
};

TEST_F(MainRulesTest, StartPageIsTheExactWordElseDevicesOrThisDevice) {
    struct Row {
        std::optional<std::string_view> variable;
        bool devices;
        Section page;
    };
    const std::vector<Row> rows = {
        {"ayarlar", false, Section::ayarlar},    {"ayarlar", true, Section::ayarlar},
        {"Ayarlar", true, Section::cihazlar},    {"Ayarlar", false, Section::bu_cihaz},
        {" ayarlar", true, Section::cihazlar},   {" ayarlar", false, Section::bu_cihaz},
        {std::nullopt, true, Section::cihazlar}, {std::nullopt, false, Section::bu_cihaz},
        {"bu-cihaz", true, Section::bu_cihaz},   {"gecmis", false, Section::gecmis},
        {"", true, Section::cihazlar},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(start_section(row.variable, row.devices), row.page)
            << row.variable.value_or("(unset)") << " devices=" << row.devices;
    }
}

event::ApprovalRequest request(std::uint64_t id, std::string name = "x") {
    event::ApprovalRequest r;
    r.viewer_name = std::move(name);
    r.request_id = id;
    return r;
}

event::SessionStarted started(std::uint64_t id, std::string name) {
    event::SessionStarted e;
    e.viewer_name = std::move(name);
    e.session_id = id;
    e.perms.view = true;
    return e;
}

event::TransferProgress copy(std::uint64_t id, std::uint64_t done, std::uint64_t total, std::string current = "",
                             bool outgoing = false) {
    return {.name = "rapor.pdf",
            .current = std::move(current),
            .id = id,
            .done = done,
            .total = total,
            .outgoing = outgoing};
}

std::vector<std::string> texts(const HostState& state) {
    std::vector<std::string> out;
    for (const auto& toast : state.toasts) out.push_back(toast.text);
    return out;
}

// Each row runs its events on a fresh state and checks what it left.
TEST_F(MainRulesTest, HostEventsChangeTheWindowStateAsTheTableSays) {
    struct Row {
        std::string name;
        std::vector<host::HostEvent> events;
        std::vector<std::string> notices;
        std::size_t approvals = 0;
        std::size_t sessions = 0;
        std::size_t transfers = 0;
        EventEffects last{};
    };
    const event::SessionStarted ayse = started(7, "Ayşe");
    const std::vector<Row> rows = {
        {"status", {event::Status{"Bağlı", true}}, {}},
        {"request raises the window", {request(3)}, {}, 1, 0, 0, {.bring_forward = true}},
        {"request withdrawn", {request(3), event::ApprovalClosed{3}}, {}},
        {"other request withdrawn", {request(3), event::ApprovalClosed{4}}, {}, 1},
        {"session start", {ayse}, {"Ayşe bu cihaza bağlandı"}, 0, 1, 0, {.reload_known_devices = true}},
        {"session end",
         {ayse, event::SessionEnded{"izleyici ayrıldı", 7}},
         {"Ayşe bu cihaza bağlandı", "Ayşe bağlantısı sona erdi (izleyici ayrıldı)"}},
        {"end of an unknown session", {event::SessionEnded{"x", 9}}, {}},
        {"copy running", {copy(1, 10, 100)}, {}, 0, 0, 1},
        {"copy naming its current file", {copy(1, 100, 100, "a.txt")}, {}, 0, 0, 1},
        {"zero-byte copy, new id", {copy(1, 0, 0)}, {}, 0, 0, 0},
        {"zero-byte copy, known id",
         {copy(1, 0, 0, "a.txt"), copy(1, 0, 0)},
         {"Kopyalandı (bu bilgisayara alındı): rapor.pdf"}},
        {"outgoing copy done",
         {copy(2, 5, 10, "", true), copy(2, 10, 10, "", true)},
         {"Kopyalandı (bu bilgisayardan gönderildi): rapor.pdf"}},
        {"info as given", {event::Info{"Ayarlar kaydedilemedi: disk dolu"}}, {"Ayarlar kaydedilemedi: disk dolu"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        HostState state;
        EventEffects effects;
        for (const auto& next : row.events) effects = apply_host_event(state, next, t0);
        EXPECT_EQ(texts(state), row.notices);
        EXPECT_EQ(state.approvals.size(), row.approvals);
        EXPECT_EQ(state.active_sessions.size(), row.sessions);
        EXPECT_EQ(state.transfers.size(), row.transfers);
        EXPECT_EQ(effects.bring_forward, row.last.bring_forward);
        EXPECT_EQ(effects.reload_known_devices, row.last.reload_known_devices);
    }
}

TEST_F(MainRulesTest, EventsReachTheRecordTheyNameAndKeepTheRequestsInOrder) {
    HostState state;
    (void)apply_host_event(state, event::Status{"Sunucuya bağlı", true}, t0);
    EXPECT_EQ(state.host_status, "Sunucuya bağlı");
    EXPECT_TRUE(state.online);
    for (std::uint64_t id : {5, 6, 7}) {
        auto next = request(id, "v" + std::to_string(id));
        next.device_name = "pc";
        next.perms = {.view = true, .input = true};
        next.platform = proto::Platform::Linux;
        (void)apply_host_event(state, next, t0 + std::chrono::seconds(id));
    }
    (void)apply_host_event(state, event::ApprovalClosed{6}, t0);
    ASSERT_EQ(state.approvals.size(), 2U);
    EXPECT_EQ(state.approvals[0].request_id, 5U);
    EXPECT_EQ(state.approvals[1].request_id, 7U);
    EXPECT_EQ(state.approvals[1].chosen, state.approvals[1].offered) << "the prompt starts from the offered set";
    EXPECT_EQ(state.approvals[1].arrived, t0 + 7s);
    EXPECT_EQ(state.approvals[1].os, proto::Platform::Linux);
    EXPECT_EQ(state.approvals[1].proof_name, "pc");

    (void)apply_host_event(state, started(1, "a"), t0);
    (void)apply_host_event(state, event::PermissionsChanged{{.view = true, .clipboard = true}, 1}, t0);
    (void)apply_host_event(state, event::AudioState{1, true, false}, t0);
    (void)apply_host_event(state, event::PermissionsChanged{{.view = true, .input = true}, 2}, t0);  // unknown
    ASSERT_EQ(state.active_sessions.size(), 1U);
    EXPECT_EQ(state.active_sessions[0].perms, (proto::SessionPerms{.view = true, .clipboard = true}));
    EXPECT_TRUE(state.active_sessions[0].audio_system);
    EXPECT_FALSE(state.active_sessions[0].audio_mic);
}

TEST_F(MainRulesTest, PeerNamesLoseControlAndBidiCharactersAndAreCutTo64) {
    const std::string sixty_four(64, 'a');
    struct Row {
        std::string in;
        std::string out;
    };
    const std::vector<Row> rows = {
        {"Ayşe", "Ayşe"},
        {"a\x1b[31mb\n\tc\x7f", "a[31mbc"},
        {"\u202Eevil\u202C\u2066x\u2069", "evilx"},
        {"\xc2\x85next", "next"},
        {sixty_four, sixty_four},
        {sixty_four + "b", std::string(63, 'a') + "…"},
        {std::string(70, 'x') + "\u202E", std::string(63, 'x') + "…"},
        {"ş" + std::string(70, 'x'), "ş" + std::string(62, 'x') + "…"},
        {"bad\xff", "bad\uFFFD"},
    };
    for (const Row& row : rows) EXPECT_EQ(peer_text(row.in), row.out) << row.in;
}

TEST_F(MainRulesTest, NoticesLiveFiveSecondsAndOnlyTheNewestShows) {
    std::vector<Toast> toasts = {{t0, "bir"}, {t0 + 300ms, "iki"}, {t0 + 600ms, "üç"}};
    ASSERT_NE(shown_toast(toasts), nullptr);
    EXPECT_EQ(shown_toast(toasts)->text, "üç");
    struct Row {
        Clock::duration at;
        std::vector<std::string> left;
    };
    const std::vector<Row> rows = {
        {-1s, {"bir", "iki", "üç"}},  // a clock behind the stamps keeps them
        {4999ms, {"bir", "iki", "üç"}}, {5s, {"iki", "üç"}}, {5300ms, {"üç"}}, {5600ms, {}},
    };
    for (const Row& row : rows) {
        expire_toasts(toasts, t0 + row.at);
        std::vector<std::string> left;
        for (const auto& toast : toasts) left.push_back(toast.text);
        EXPECT_EQ(left, row.left) << (row.at / 1ms) << " ms";
    }
    EXPECT_EQ(shown_toast(toasts), nullptr);
}

TEST_F(MainRulesTest, CopiesExpireAfterTenSilentSecondsNotBefore) {
    Transfers transfers;
    transfers[1] = {.name = "a", .updated_at = t0};
    transfers[2] = {.name = "b", .updated_at = t0 + 100ms};
    expire_transfers(transfers, t0 + 9900ms);
    EXPECT_EQ(transfers.size(), 2U);
    expire_transfers(transfers, t0 + 10s);
    ASSERT_EQ(transfers.size(), 1U);
    EXPECT_TRUE(transfers.contains(2));
    expire_transfers(transfers, t0 + 10100ms);
    EXPECT_TRUE(transfers.empty());
}

TEST_F(MainRulesTest, TheCountdownFallsBySecondsToZeroAndStartsFullOnABackwardClock) {
    const std::vector<std::pair<Clock::duration, std::int64_t>> rows = {{-5s, 60},    {0s, 60}, {999ms, 60}, {1s, 59},
                                                                        {59999ms, 1}, {60s, 0}, {600s, 0}};
    for (const auto& [elapsed, left] : rows) EXPECT_EQ(remaining_seconds(t0, t0 + elapsed), left) << elapsed / 1ms;
}

TEST_F(MainRulesTest, UpdateNoticesComeOnceForANewGenerationTheUserAskedFor) {
    struct Row {
        std::string name;
        UpdateNotices before;
        UpdateCheckCopy check;
        std::optional<std::string> notice;
        UpdateNotices after;
    };
    const std::vector<Row> rows = {
        {"same generation", {2, true}, {"0.4", std::nullopt, 2}, std::nullopt, {2, true}},
        {"not asked", {1, false}, {"0.4", std::nullopt, 2}, std::nullopt, {2, false}},
        {"newer", {1, true}, {"0.4", "eski hata", 2}, "Yeni sürüm var: 0.4", {2, false}},
        {"failed",
         {1, true},
         {std::nullopt, "bağlanamadı", 2},
         "Sürüm denetlenemedi: sunucuya ulaşılamadı",
         {2, false}},
        {"up to date", {0, true}, {std::nullopt, std::nullopt, 1}, "Norvale güncel (0.3.1)", {1, false}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        UpdateNotices notices = row.before;
        EXPECT_EQ(update_notice(notices, row.check, "Norvale", "0.3.1"), row.notice);
        EXPECT_EQ(notices.seen, row.after.seen);
        EXPECT_EQ(notices.asked, row.after.asked);
    }
}

TEST_F(MainRulesTest, UpdateNoticeIsTranslated) {
    dil::dil_sec("en");
    UpdateNotices notices{.seen = 0, .asked = true};
    EXPECT_EQ(update_notice(notices, {std::nullopt, std::nullopt, 1}, "Norvale", "0.3.1"),
              std::string(dil::bicimle(dil::cevir("{} güncel ({})"), {"Norvale", "0.3.1"})));
    EXPECT_NE(dil::cevir("{} güncel ({})"), "{} güncel ({})");
}

TEST_F(MainRulesTest, TrayTextsFollowSharingTheServerAndTheUpdate) {
    config::Config settings;
    settings.id = "123456789";
    struct Row {
        bool accept;
        bool online;
        update::UpdateStatus status;
        std::optional<std::string> latest;
        TrayItems items;
    };
    const std::vector<Row> rows = {
        {false, true, update::Idle{}, std::nullopt, {"Paylaşım kapalı", "Güncellemeleri denetle", 0}},
        {true, false, update::Idle{}, "0.4", {"Sunucuya bağlanılıyor…", "Yeni sürüm var: 0.4 — İndir", 1}},
        {true,
         true,
         update::Downloading{"0.4"},
         "0.4",
         {"Bağlantıya hazır · ID 123 456 789", "Sürüm 0.4 kuruluyor…", 0}},
        {true,
         true,
         update::Installing{"0.4"},
         "0.4",
         {"Bağlantıya hazır · ID 123 456 789", "Sürüm 0.4 kuruluyor…", 0}},
        {true,
         true,
         update::Installed{"0.4"},
         "0.5",
         {"Bağlantıya hazır · ID 123 456 789", "Yeniden başlat (0.4 kuruldu)", 2}},
        {true,
         true,
         update::AutoUpdateFailed{"x"},
         std::nullopt,
         {"Bağlantıya hazır · ID 123 456 789", "Güncellemeleri denetle", 0}},
    };
    for (const Row& row : rows) {
        settings.accept_incoming = row.accept;
        EXPECT_EQ(tray_items(settings, row.online, row.status, row.latest), row.items) << row.items.update;
    }
}

TEST_F(MainRulesTest, TrayCommandsShowOpenTheSettingsOnlyForTheExactWordAndTakeTheSwitches) {
    const std::vector<std::pair<TrayCommand, TrayOutcome>> rows = {
        {tray_command::Show{"ayarlar"}, {.show = true, .open_settings = true}},
        {tray_command::Show{"Ayarlar"}, {.show = true}},
        {tray_command::Show{"gecmis"}, {.show = true}},
        {tray_command::Show{std::nullopt}, {.show = true}},
        {tray_command::SwitchesChanged{}, {.read_switches = true}},
        {tray_command::CheckUpdates{}, {.check_updates = true}},
    };
    for (const auto& [command, outcome] : rows) EXPECT_EQ(tray_outcome(command), outcome) << command.index();

    config::Config saved;
    saved.accept_incoming = false;
    saved.allow_approval = false;
    saved.clipboard_sync = false;
    saved.server = "elsewhere";
    config::Config settings;
    settings.server = "kept";
    take_tray_switches(saved, settings);
    EXPECT_FALSE(settings.accept_incoming);
    EXPECT_FALSE(settings.allow_approval);
    EXPECT_FALSE(settings.clipboard_sync);
    EXPECT_EQ(settings.server, "kept") << "only the three switches";
}

TEST_F(MainRulesTest, EscapeTakesTheCancelAnswersPlace) {
    EXPECT_EQ(editor_answer(false, false, false, false), EditorAnswer::none);
    EXPECT_EQ(editor_answer(false, false, true, true), EditorAnswer::cancel) << "Escape with Kaydet does not save";
    EXPECT_EQ(editor_answer(true, false, true, true), EditorAnswer::remove);
    EXPECT_EQ(editor_answer(false, false, true, false), EditorAnswer::save);
    EXPECT_EQ(connect_answer(false, false, false, true), ConnectAnswer::cancel);
    EXPECT_EQ(connect_answer(true, true, false, true), ConnectAnswer::connect);
    EXPECT_EQ(connect_answer(false, true, true, false), ConnectAnswer::support);
    EXPECT_EQ(sign_in_answer(false, false, false, true), SignInAnswer::close);
    EXPECT_EQ(sign_in_answer(false, true, false, true), SignInAnswer::browser);
    EXPECT_EQ(sign_in_answer(true, true, true, false), SignInAnswer::password);

    qel_cizici::RawInput input;
    const auto key = [](std::uint16_t scancode, bool pressed) {
        qel_cizici::KeyEvent event;
        event.scancode = scancode;
        event.pressed = pressed;
        return event;
    };
    input.events = {key(41, false), key(40, true)};
    EXPECT_FALSE(escape_pressed(input)) << "a release and another key are no Escape press";
    input.events.emplace_back(key(41, true));
    EXPECT_TRUE(escape_pressed(input));
}

TEST_F(MainRulesTest, SubtitleNamesTheProofOnlyWhenItDiffers) {
    PendingApproval request{.viewer_name = "Ali", .proof_name = "Ali", .os = proto::Platform::MacOs};
    EXPECT_EQ(prompt_subtitle(request), "Ali · macOS");
    request.proof_name = "";
    request.os = proto::Platform::Other;
    EXPECT_EQ(prompt_subtitle(request), "Ali · Diğer");
    request.proof_name = "ofis-pc\u202E";
    request.os = proto::Platform::Windows;
    EXPECT_EQ(prompt_subtitle(request), "Ali · ofis-pc · Windows");
}

}  // namespace
}  // namespace norvale::main_ui
