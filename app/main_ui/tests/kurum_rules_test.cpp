// What the institution's answers change in the main window, as one table
// over the window's plain state, and when the shared book's
// synchronisation may start.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "app/main_ui/kurum_events.hpp"
#include "app/main_ui/tests/kurum_fixture.hpp"
#include "core/config/helpers.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
namespace event = kurum_event;
using Ids = std::unordered_set<std::string>;

const Clock::time_point t0 = Clock::time_point() + 1h;

kurum::Oturum session(std::string ad, std::uint64_t bitis = config::unix_now() + 3600) {
    return {.jeton = "j-" + ad, .kullanici = "u", .ad = std::move(ad), .ekipler = {"Ağ", "Destek"}, .bitis = bitis};
}

using KurumRulesTest = testing::KurumTest;
using testing::record;

TEST_F(KurumRulesTest, EachAnswerChangesTheWindowAsTheTableSays) {
    // What the synchronisation task left in the file for the window to read.
    kurum::OrtakDefter synced;
    synced.kayitlar = {record("a1", "123 456 789")};
    synced.surum = 4;
    kurum::defteri_kaydet(home_dir, synced);

    const SignInDialog waiting{.user_name = "ayse", .error = "eski hata", .busy = true};
    const event::BrowserCode code{"https://giris.example/onay", "QX-42", "istek-7"};
    SignInDialog with_code = waiting;
    with_code.browser_code = code;
    with_code.error.reset();
    SignInDialog failed = with_code;
    failed.busy = false;
    failed.browser_code.reset();
    failed.error = "parola yanlış";
    KurumState signed_in{.session = session("Ayşe Kaya")};
    signed_in.book.ekipler = {"Ağ", "Destek"};
    KurumState conflict{.book = synced, .book_conflict = true};

    struct Row {
        std::string name;
        KurumState before;
        KurumEvent event;
        KurumState after;
        std::vector<std::string> notices{};
        bool sync_follows = false;
        Ids online{"555555555"};
    };
    const std::vector<Row> rows = {
        {"methods", {}, event::KurumInfo{{0, 1}}, {.sign_in_methods = {0, 1}}, {}, true},
        {"signed in, replacing a session",
         {.session = session("Eski"), .sign_in_dialog = waiting},
         event::SignedIn{session("Ayşe Kaya")},
         signed_in,
         {"Hoş geldiniz, Ayşe Kaya"},
         true},
        {"code for the open dialog", {.sign_in_dialog = waiting}, code, {.sign_in_dialog = with_code}},
        {"code for a closed dialog", {}, code, {}},
        {"failure for the open dialog",
         {.sign_in_dialog = with_code},
         event::SignInFailed{"parola yanlış"},
         {.sign_in_dialog = failed}},
        {"failure for a closed dialog", {}, event::SignInFailed{"parola yanlış"}, {}},
        {"online devices replace the last answer",
         {},
         event::OnlineDevices{{"123456789", "987654321"}},
         {},
         {},
         false,
         Ids{"123456789", "987654321"}},
        {"synced with a conflict",
         {},
         event::BookSynced{true},
         conflict,
         {"Ortak defter başka bir kullanıcı tarafından da değiştirilmiş; son yazılan kayıt geçerli"}},
        {"synced", {.book_conflict = true}, event::BookSynced{false}, {.book = synced}},
        {"sync failed",
         {},
         event::BookSyncFailed{"sunucuya bağlanılamadı: zaman aşımı"},
         {},
         {"Ortak defter eşitlenemedi: sunucuya bağlanılamadı: zaman aşımı"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        KurumState kurum = row.before;
        DevicePages devices{.online_ids = {"555555555"}};
        HostState notices;
        const bool sync = apply_kurum_event({kurum, devices, notices, home_dir}, row.event, t0);
        EXPECT_EQ(kurum, row.after);
        EXPECT_EQ(devices.online_ids, row.online);
        std::vector<std::string> shown;
        for (const auto& toast : notices.toasts) shown.push_back(toast.text);
        EXPECT_EQ(shown, row.notices);
        EXPECT_EQ(sync, row.sync_follows);
    }
}

TEST_F(KurumRulesTest, TheBookIsSynchronisedOnlyForAUsableSessionWithTheSwitchOn) {
    const std::uint64_t now = config::unix_now();
    struct Row {
        std::string name;
        std::optional<kurum::Oturum> session;
        bool switched_on;
        bool allowed;
    };
    kurum::Oturum no_token = session("Ayşe");
    no_token.jeton.clear();
    const std::vector<Row> rows = {
        {"no session", std::nullopt, true, false},
        {"usable", session("Ayşe"), true, true},
        {"switched off", session("Ayşe"), false, false},
        {"no token", no_token, true, false},
        {"ends this second", session("Ayşe", now), true, false},
    };
    for (const Row& row : rows) {
        config::Config settings;
        settings.sync_team_book = row.switched_on;
        EXPECT_EQ(book_sync_allowed({.session = row.session}, settings), row.allowed) << row.name;
    }
}

}  // namespace
}  // namespace norvale::main_ui
