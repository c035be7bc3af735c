// The main window's institution tasks against the real norvale-server,
// their answers taken in the way the frame takes them: the online round
// (when it is due, with which IDs, and its answer for a registered device),
// the start-up question for the sign-in methods and the shared book's
// synchronisation, which this server refuses.
#include "app/main_ui/kurum_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/main_ui/tests/kurum_fixture.hpp"
#include "core/config/helpers.hpp"
#include "core/kurumsal/tests/real_server.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
using Ids = std::vector<std::string>;

config::Config with_devices(std::string server, const std::vector<std::string>& targets) {
    config::Config settings;
    settings.server = std::move(server);
    for (const auto& target : targets) {
        config::SavedDevice device;
        device.target = target;
        settings.devices.push_back(std::move(device));
    }
    return settings;
}

using KurumTasksTest = testing::KurumTest;
using testing::record;

// Applies every answer waiting, as the frame does.
void take_all(rt::mpsc::Receiver<KurumEvent>& events, DevicePages& devices) {
    KurumState kurum;
    HostState notices;
    const config::DataDir home = config::data_dir();
    while (auto next = events.try_recv())
        (void)apply_kurum_event({kurum, devices, notices, home}, std::move(*next), Clock::now());
}

TEST_F(KurumTasksTest, TheOnlineRoundIsDueEveryTwentySecondsWithTheSavedDeviceIds) {
    const Clock::time_point now = Clock::time_point() + 1h;
    const std::vector<std::string> mixed{"987 654 321", "123456789",  "123-456-789", "192.168.1.5:5000",
                                         "12345678",    "1234567890", "12345678a",   ""};
    struct Case {
        const char* what;
        config::Config settings;
        Clock::time_point last_check;
        std::optional<Ids> round;
        kurum::OrtakDefter book{};
    };
    // The book's merged records count: a pending one, a server one, and not
    // one deleted here.
    kurum::OrtakDefter book;
    book.kayitlar = {record("s", "111 222 333"), record("gone", "222333444")};
    book.bekleyen = {record("p", "444555666"), record("q", "123456789")};
    book.silinen = {"gone"};
    const Case cases[] = {
        {"blank server", with_devices(" \t ", mixed), now - 1min, std::nullopt},
        {"19 s after", with_devices("sunucu", mixed), now - 19s, std::nullopt},
        {"a check ahead of now", with_devices("sunucu", mixed), now + 5s, std::nullopt},
        {"20 s after", with_devices("sunucu", mixed), now - 20s, Ids{"123456789", "987654321"}},
        {"no device IDs", with_devices("sunucu", {"192.168.1.5", "masa"}), now - 1min, Ids{}},
        {"with the shared book", with_devices("sunucu", mixed), now - 20s,
         Ids{"111222333", "123456789", "444555666", "987654321"}, book},
        {"the book, blank server", with_devices("", {}), now - 1min, std::nullopt, book},
    };
    for (const auto& c : cases) EXPECT_EQ(online_round(c.settings, c.book, c.last_check, now), c.round) << c.what;
}

// Runs the round's task while "123456789" is registered with `server`.
rt::awaitable<Result<void>> round_while_registered(const kurum::testing::RealServer& server, config::Config settings,
                                                   Ids ids, rt::mpsc::UnboundedSender<KurumEvent> events) {
    auto registering = kurum::testing::register_device(server.settings(), "123456789");
    auto registered = co_await std::move(registering);
    if (!registered) co_return fail(std::move(registered.error()));
    co_await kurum_online_task(std::move(settings), std::move(ids), std::move(events));
    co_return Result<void>{};
}

TEST_F(KurumTasksTest, TheOnlineTaskBringsTheRegisteredHostOnlineAndAFailedOneChangesNothing) {
    const kurum::testing::RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config settings = with_devices(server.address(), {"987654321", "123 456 789"});
    settings.server_fingerprint = server.fingerprint();
    const auto ids = online_round(settings, {}, Clock::time_point(), Clock::time_point() + 1h);
    ASSERT_EQ(ids, (Ids{"123456789", "987654321"}));

    auto [events_tx, events] = rt::mpsc::unbounded<KurumEvent>();
    DevicePages devices{};
    devices.online_ids = {"555555555"};
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    const auto ran = runtime.block_on(round_while_registered(server, config::clone_config(settings), *ids, events_tx));
    ASSERT_TRUE(ran.has_value()) << ran.error().full_text();
    take_all(events, devices);
    EXPECT_EQ(devices.online_ids, (std::unordered_set<std::string>{"123456789"}));

    settings.server_fingerprint = std::string(64, 'a');
    runtime.block_on(kurum_online_task(config::clone_config(settings), *ids, events_tx));
    take_all(events, devices);
    EXPECT_EQ(devices.online_ids, (std::unordered_set<std::string>{"123456789"}));
}

TEST_F(KurumTasksTest, TheStartUpQuestionAnswersWithTheMethodsAndAFailedOneSendsNothing) {
    const kurum::testing::RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config settings = with_devices(server.address(), {});
    settings.server_fingerprint = server.fingerprint();
    auto [events_tx, events] = rt::mpsc::unbounded<KurumEvent>();
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});

    // This server offers no sign-in: an answer all the same, with no method.
    runtime.block_on(kurum_request_task(config::clone_config(settings), events_tx));
    auto answer = events.try_recv();
    ASSERT_TRUE(answer.has_value());
    ASSERT_TRUE(std::holds_alternative<kurum_event::KurumInfo>(*answer));
    EXPECT_TRUE(std::get<kurum_event::KurumInfo>(*answer).methods.empty());

    settings.server_fingerprint = std::string(64, 'a');
    runtime.block_on(kurum_request_task(config::clone_config(settings), events_tx));
    EXPECT_FALSE(events.try_recv().has_value());
}

TEST_F(KurumTasksTest, ARefusedSynchronisationIsToldAndLeavesTheBookAsItWas) {
    const kurum::testing::RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config settings = with_devices(server.address(), {});
    settings.server_fingerprint = server.fingerprint();
    kurum::OrtakDefter book;
    book.bekleyen = {record("p", "444555666")};
    kurum::defteri_kaydet(home_dir, book);
    auto [events_tx, events] = rt::mpsc::unbounded<KurumEvent>();
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});

    const kurum::Oturum session{.jeton = "j", .ad = "Ayşe", .bitis = config::unix_now() + 60};
    runtime.block_on(ortak_defter_sync_task(config::clone_config(settings), home_dir, session, events_tx));
    KurumState kurum{.session = session};
    DevicePages devices{};
    HostState notices;
    auto answer = events.try_recv();
    ASSERT_TRUE(answer.has_value());
    EXPECT_FALSE(apply_kurum_event({kurum, devices, notices, home_dir}, std::move(*answer), Clock::now()));
    ASSERT_EQ(notices.toasts.size(), 1U);
    EXPECT_EQ(notices.toasts[0].text, "Ortak defter eşitlenemedi: bu sunucu paylaşılan adres defterini desteklemiyor");
    EXPECT_EQ(kurum::defteri_yukle(home_dir), book);
}

}  // namespace
}  // namespace norvale::main_ui
