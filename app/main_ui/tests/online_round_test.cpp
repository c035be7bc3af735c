// The main window's online round: when it is due and with which IDs, and
// its task against the real norvale-server with a registered device, taken
// in the way the frame takes it.
#include "app/main_ui/kurum_events.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <unordered_set>
#include <vector>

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

TEST(OnlineRound, IsDueEveryTwentySecondsWithTheSavedDeviceIds) {
    const Clock::time_point now = Clock::time_point() + 1h;
    const std::vector<std::string> mixed{"987 654 321", "123456789",  "123-456-789", "192.168.1.5:5000",
                                         "12345678",    "1234567890", "12345678a",   ""};
    struct Case {
        const char* what;
        config::Config settings;
        Clock::time_point last_check;
        std::optional<Ids> round;
    };
    const Case cases[] = {
        {"blank server", with_devices(" \t ", mixed), now - 1min, std::nullopt},
        {"19 s after", with_devices("sunucu", mixed), now - 19s, std::nullopt},
        {"a check ahead of now", with_devices("sunucu", mixed), now + 5s, std::nullopt},
        {"20 s after", with_devices("sunucu", mixed), now - 20s, Ids{"123456789", "987654321"}},
        {"no device IDs", with_devices("sunucu", {"192.168.1.5", "masa"}), now - 1min, Ids{}},
    };
    for (const auto& c : cases) EXPECT_EQ(online_round(c.settings, c.last_check, now), c.round) << c.what;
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

TEST(OnlineRound, TheTaskBringsTheRegisteredHostOnlineAndAFailedOneChangesNothing) {
    const kurum::testing::RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config settings = with_devices(server.address(), {"987654321", "123 456 789"});
    settings.server_fingerprint = server.fingerprint();
    const auto ids = online_round(settings, Clock::time_point(), Clock::time_point() + 1h);
    ASSERT_EQ(ids, (Ids{"123456789", "987654321"}));

    auto [events_tx, events] = rt::mpsc::unbounded<KurumEvent>();
    DevicePages devices{};
    devices.online_ids = {"555555555"};
    rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
    const auto ran = runtime.block_on(round_while_registered(server, config::clone_config(settings), *ids, events_tx));
    ASSERT_TRUE(ran.has_value()) << ran.error().full_text();
    take_kurum_events(events, devices);
    EXPECT_EQ(devices.online_ids, (std::unordered_set<std::string>{"123456789"}));

    settings.server_fingerprint = std::string(64, 'a');
    runtime.block_on(kurum_online_task(config::clone_config(settings), *ids, events_tx));
    take_kurum_events(events, devices);
    EXPECT_EQ(devices.online_ids, (std::unordered_set<std::string>{"123456789"}));
}

}  // namespace
}  // namespace norvale::main_ui
