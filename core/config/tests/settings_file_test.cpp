#include "core/config/settings_file.hpp"

#include <sys/stat.h>

#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/children.hpp"

#include "tests/support/temp_home.hpp"

namespace norvale::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using SettingsFile = norvale::testing::TempHome;

unsigned mode_of(const fs::path& p) {
    struct stat st {};
    EXPECT_EQ(::stat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

TEST_F(SettingsFile, FirstLoadCreatesIdSecretAndTheFile) {
    const auto c = load_config(home_dir);
    ASSERT_TRUE(c.has_value()) << c.error().full_text();
    EXPECT_TRUE(std::regex_match(c->id, std::regex("[1-9][0-9]{8}")));
    EXPECT_TRUE(std::regex_match(c->secret, std::regex("[0-9a-f]{64}")));
    Config expected = default_config();
    expected.id = c->id;
    expected.secret = c->secret;
    EXPECT_EQ(*c, expected);
    const auto on_disk = nlohmann::json::parse(slurp(config_path(home_dir)));
    EXPECT_EQ(on_disk.size(), 35u);
    EXPECT_EQ(mode_of(config_path(home_dir)), 0600u);
    EXPECT_EQ(mode_of(home_path), 0700u);
    EXPECT_EQ(load_config(home_dir).value(), *c);
}

TEST_F(SettingsFile, CompleteFileIsNotRewrittenEvenWithKeysMissing) {
    const std::string text = R"({"id": "123456789", "secret": "s"})";
    put(config_path(home_dir), text);
    const auto c = load_config(home_dir);
    ASSERT_TRUE(c.has_value());
    EXPECT_EQ(c->id, "123456789");
    EXPECT_EQ(c->secret, "s");
    EXPECT_EQ(c->direct_port, 24318);
    EXPECT_EQ(slurp(config_path(home_dir)), text);
}

TEST_F(SettingsFile, IdIsReplacedOnlyWhenNotNineBytes) {
    put(config_path(home_dir), R"({"id": "12345", "secret": "s"})");
    const auto short_id = load_config(home_dir);
    ASSERT_TRUE(short_id.has_value());
    EXPECT_EQ(short_id->id.size(), 9u);
    EXPECT_NE(slurp(config_path(home_dir)).find(short_id->id), std::string::npos);

    put(config_path(home_dir), R"({"id": "abcdefghi", "secret": "s"})");
    EXPECT_EQ(load_config(home_dir)->id, "abcdefghi");
}

TEST_F(SettingsFile, RecentEntriesMoveIntoEmptyDevices) {
    put(config_path(home_dir), R"({"id": "123456789", "secret": "s", "recent": [
        {"target": "111 222 333", "name": "Ev", "os": "windows"},
        {"target": "10.0.0.1", "name": "Ofis", "os": ""}]})");
    const auto c = load_config(home_dir);
    ASSERT_TRUE(c.has_value());
    EXPECT_TRUE(c->recent.empty());
    ASSERT_EQ(c->devices.size(), 2u);
    EXPECT_EQ(c->devices[0].target, "111 222 333");
    EXPECT_EQ(c->devices[0].name, "Ev");
    EXPECT_EQ(c->devices[0].os, "windows");
    EXPECT_EQ(c->devices[0].tint, 0);
    EXPECT_EQ(c->devices[1].tint, 1);
    EXPECT_TRUE(std::regex_match(c->devices[1].key, std::regex("[0-9a-f]{16}")));
    EXPECT_NE(c->devices[0].key, c->devices[1].key);
    EXPECT_NE(slurp(config_path(home_dir)).find("\"recent\": [],"), std::string::npos);

    put(config_path(home_dir),
        R"({"id": "123456789", "secret": "s", "recent": [{"target": "1", "name": "a", "os": "b"}],
        "devices": [{"target": "2"}]})");
    const auto both = load_config(home_dir);
    EXPECT_EQ(both->recent.size(), 1u);
    EXPECT_EQ(both->devices.size(), 1u);
}

TEST_F(SettingsFile, DamagedFileIsKeptAsideAndReplacedByDefaults) {
    for (const std::string& damaged : {std::string("{\"id\": \"123456789\", "),
                                       std::string("\xEF\xBB\xBF{\"id\": \"123456789\", \"secret\": \"s\"}"),
                                       std::string("{\"id\": \"\xff\xfe\"}")}) {
        put(config_path(home_dir), damaged);
        const auto c = load_config(home_dir);
        ASSERT_TRUE(c.has_value());
        EXPECT_NE(c->id, "123456789");
        EXPECT_EQ(c->id.size(), 9u);
        EXPECT_EQ(slurp(home_path / "config.json.bozuk"), damaged);
        EXPECT_EQ(config_from_json(slurp(config_path(home_dir)))->id, c->id);
    }
}

TEST_F(SettingsFile, UnwritableFolderFailsTheFirstLoad) {
    put(temp_root / "blocker", "x");
    const DataDir below_a_file(temp_root / "blocker" / "data");
    const auto c = load_config(below_a_file);
    ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().os_code(), ENOTDIR);
    EXPECT_FALSE(save_config(below_a_file, default_config()).has_value());
}

TEST_F(SettingsFile, StaleTemporaryFromAnInterruptedSaveIsHarmless) {
    put(home_path / "config.tmp", "{\"id\": ");
    Config c = default_config();
    c.id = "555555555";
    ASSERT_TRUE(save_config(home_dir, c));
    EXPECT_EQ(load_config(home_dir)->id, "555555555");
}

// Processes save the same file without coordinating; every state on disk must
// be one whole record.
TEST_F(SettingsFile, ConcurrentSavesFromSeveralProcessesNeverMix) {
    testing::run_in_children(4, [this](int i) {
        Config c = default_config();
        c.display_name = std::string(20000, static_cast<char>('a' + i));  // long enough to interleave
        for (int round = 0; round < 40; ++round) {
            if (!save_config(home_dir, c)) return 2;
            const auto back = load_config(home_dir);
            if (!back || back->display_name.size() != 20000) return 3;
        }
        return 0;
    });
    EXPECT_FALSE(fs::exists(home_path / "config.json.bozuk"));
    for (const auto& e : fs::directory_iterator(home_path)) EXPECT_NE(e.path().extension(), ".tmp") << e.path();
}

// What a subscriber of the settings sees once it wakes: the server of the
// newest record, or "closed".
rt::awaitable<std::string> next_server(rt::watch::Receiver<ConfigPublisher::Record> settings) {
    const bool changed = co_await settings.changed();
    co_return changed ? settings.borrow()->server : "closed";
}

TEST_F(SettingsFile, PublishingSavesAndWakesEverySubscriberWithTheNewestRecord) {
    rt::Runtime runtime{{.worker_threads = 2, .blocking_threads = 1}};
    Config c = default_config();
    ConfigPublisher shared(home_dir, c);
    auto late = shared.subscribe();
    const auto first = late.borrow();

    const auto woken =
        runtime.block_on([](ConfigPublisher& shared, Config c) -> rt::awaitable<std::vector<std::string>> {
            const auto executor = co_await rt::asio::this_coro::executor;
            std::vector<rt::JoinHandle<std::string>> waiters;
            for (int i = 0; i < 3; ++i) waiters.push_back(rt::spawn(executor, next_server(shared.subscribe())));
            co_await rt::sleep(10ms);  // every subscriber is parked in changed()
            c.server = "bir";
            if (!save_and_publish_config(shared, c)) co_return std::vector<std::string>{"save failed"};
            std::vector<std::string> servers;
            for (auto& waiter : waiters) {
                const auto server = co_await rt::timeout(10s, waiter.join());
                servers.push_back(server.value_or("aborted"));
            }
            co_return servers;
        }(shared, c));
    EXPECT_EQ(woken.value(), (std::vector<std::string>{"bir", "bir", "bir"}));
    c.server = "bir";
    EXPECT_EQ(config_from_json(slurp(config_path(home_dir))).value(), c);

    // A subscriber that looks only after two publications sees one change, the newest record.
    c.server = "iki";
    ASSERT_TRUE(save_and_publish_config(shared, c));
    c.server = "üç";
    ASSERT_TRUE(save_and_publish_config(shared, c));
    const auto looked = runtime.block_on(
        [](rt::watch::Receiver<ConfigPublisher::Record>& late) -> rt::awaitable<std::pair<std::string, bool>> {
            const bool changed = co_await late.changed();
            const std::string server = changed ? late.borrow()->server : "closed";
            const auto again = co_await rt::timeout(10ms, late.changed());
            co_return std::pair{server, again.has_value()};
        }(late));
    EXPECT_EQ(looked.value(), (std::pair<std::string, bool>{"üç", false}));

    // Records handed out stay as they were published; current() is a copy of its own.
    EXPECT_EQ(first->server, "");
    Config copy = current_config(shared);
    copy.devices.emplace_back();
    EXPECT_EQ(current_config(shared).server, "üç");
    EXPECT_TRUE(current_config(shared).devices.empty());
}

TEST_F(SettingsFile, AQuietStoreSavesAndIsReadWithoutWakingAnyone) {
    rt::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
    ConfigPublisher shared(home_dir, default_config());
    auto settings = shared.subscribe();
    Config c = default_config();
    c.devices.emplace_back().target = "123456789";
    ASSERT_TRUE(save_and_store_config(shared, c));
    EXPECT_EQ(config_from_json(slurp(config_path(home_dir))).value(), c);
    EXPECT_EQ(current_config(shared), c);
    EXPECT_EQ(settings.borrow()->devices, c.devices);
    EXPECT_FALSE(runtime.block_on(rt::timeout(20ms, settings.changed())).has_value());
    // The next publication carries it on.
    Config flipped = current_config(shared);
    flipped.clipboard_sync = !flipped.clipboard_sync;
    ASSERT_TRUE(save_and_publish_config(shared, flipped));
    EXPECT_TRUE(runtime.block_on(settings.changed()).value());
    EXPECT_EQ(config_from_json(slurp(config_path(home_dir))).value().devices, c.devices);
}

TEST_F(SettingsFile, FailedSaveIsReportedAndStillPublished) {
    put(temp_root / "blocker", "x");
    ConfigPublisher shared(DataDir(temp_root / "blocker" / "data"), default_config());
    auto settings = shared.subscribe();
    Config c = default_config();
    c.language = "en";
    EXPECT_FALSE(save_and_publish_config(shared, c));
    EXPECT_EQ(current_config(shared).language, "en");
    rt::Runtime runtime{{.worker_threads = 1, .blocking_threads = 1}};
    EXPECT_TRUE(runtime.block_on(settings.changed()).value());
    EXPECT_EQ(settings.borrow()->language, "en");
}

}  // namespace
}  // namespace norvale::config
