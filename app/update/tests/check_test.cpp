// The check against a real local server: what it records, when it hands a
// version to the installer, and how its thread cycles and ends.
#include "app/update/check.hpp"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/update/status.hpp"
#include "tests/support/https_server.hpp"

namespace norvale::update {
namespace {

using namespace std::chrono_literals;
using norvale::testing::Answer;
using norvale::testing::TestWebServer;

class CheckTest : public ::testing::Test {
protected:
    CheckSettings settings() {
        return {.address = server.https_url("/norvale/surum.json"),
                .agent = {"Norvale/0.3.1", server.ca_bundle()},
                .own_version = "0.3.1",
                .redraw = [this] { ++redraws; },
                .start_download = [this](const std::string& v) { started.push_back(v); }};
    }
    void serve(Answer answer) { server.serve("/norvale/surum.json", std::move(answer)); }

    TestWebServer server;
    int redraws = 0;
    std::vector<std::string> started;
};

struct ManifestCase {
    std::string name;
    Answer answer;
    std::optional<std::string> newer;  // absent with `fails`: as before the check
    bool fails = false;
};

TEST_F(CheckTest, RecordsEachManifestAsItReadsIt) {
    const std::string object = R"({"surum": " v0.4 ", "dosyalar": 7})";
    const std::vector<ManifestCase> cases = {
        {"newer, text kept as received", {.body = object}, " v0.4 "},
        {"no dosyalar needed", {.body = R"({"surum":"1.0.0-rc1"})"}, "1.0.0-rc1"},
        {"not newer", {.body = R"({"surum":"0.3.1","x":[1]})"}, std::nullopt},
        {"spaces after the object past the cap", {.body = object + std::string(70'000, ' ')}, " v0.4 "},
        {"object cut by the cap", {.body = std::string(65'530, ' ') + object}, {}, true},
        {"cap counts decoded bytes", {.body = std::string(65'530, ' ') + object, .gzip = true}, {}, true},
        {"decoded within the cap", {.body = object + std::string(100'000, ' '), .gzip = true}, " v0.4 "},
        {"text after the object", {.body = object + " x"}, {}, true},
        {"surum not a string", {.body = R"({"surum":4})"}, {}, true},
        {"surum missing", {.body = R"({"dosyalar":[]})"}, {}, true},
        {"repeated surum", {.body = R"({"surum":"0.4","surum":"0.5"})"}, {}, true},
        {"not an object", {.body = "[]"}, {}, true},
        {"status 404", {.status = 404, .body = object}, {}, true},
    };
    for (const auto& c : cases) {
        serve(c.answer);
        set_update_status(Idle{}, {});
        started.clear();
        SharedCheckState state;
        state.state.newer_version = "kept";
        run_check_cycle(settings(), state);
        const auto& s = state.state;
        EXPECT_EQ(s.checks_done, 1U) << c.name;
        EXPECT_EQ(s.last_error.has_value(), c.fails) << c.name << ": " << s.last_error.value_or("");
        const auto newer = c.fails ? std::optional<std::string>("kept") : c.newer;
        EXPECT_EQ(s.newer_version, newer) << c.name;
        EXPECT_EQ(started, newer ? std::vector{*newer} : std::vector<std::string>{}) << c.name;
    }
    EXPECT_EQ(redraws, static_cast<int>(cases.size()));
    EXPECT_EQ(server.requests().front().headers.at("user-agent"), "Norvale/0.3.1");
}

TEST_F(CheckTest, AFailedCheckKeepsTheNewerVersionAndRetriesTheDownload) {
    serve({.status = 302, .location = server.http_url("/plain/surum.json")});
    server.serve("/plain/surum.json", {.body = R"({"surum":"0.4"})"});
    set_update_status(Idle{}, {});
    SharedCheckState state;
    run_check_cycle(settings(), state);
    EXPECT_EQ(state.state.newer_version, "0.4") << "the check follows a redirect to plain http";
    EXPECT_EQ(update_status(), UpdateStatus(Downloading{"0.4", 0, 0}));

    serve({.status = 500});
    run_check_cycle(settings(), state);
    EXPECT_EQ(state.state.newer_version, "0.4");
    EXPECT_TRUE(state.state.last_error.has_value());
    EXPECT_EQ(started.size(), 1U) << "nothing starts while the download runs";

    set_update_status(InstallFailed{"x"}, {});
    run_check_cycle(settings(), state);
    EXPECT_EQ(started, (std::vector<std::string>{"0.4", "0.4"})) << "retried though the server is down";
    EXPECT_EQ(state.state.checks_done, 3U);
}

TEST_F(CheckTest, InstalledVersionStopsItsDownloadButNotANewerOne) {
    set_update_status(Installed{"0.4"}, {});
    SharedCheckState state;
    serve({.body = R"({"surum":"0.4"})"});
    run_check_cycle(settings(), state);
    EXPECT_TRUE(started.empty());
    serve({.body = R"({"surum":"0.5"})"});
    run_check_cycle(settings(), state);
    EXPECT_EQ(started, std::vector<std::string>{"0.5"});
}

TEST_F(CheckTest, ThreadChecksAtOnceAgainWhenWokenAndEndsWhenClosed) {
    serve({.body = R"({"surum":"0.3.1"})"});
    auto channel = std::make_shared<WakeChannel>();
    auto sender = std::make_unique<WakeChannel::Sender>(channel);
    auto state = std::make_shared<SharedCheckState>();
    std::thread surum([&, s = settings()] { check_for_update(channel, s, state); });
    const auto checks = [&] {
        const std::lock_guard hold(state->lock);
        return state->state.checks_done;
    };
    for (int i = 0; i < 200 && checks() < 1; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(checks(), 1U);
    sender->wake();
    for (int i = 0; i < 200 && checks() < 2; ++i) std::this_thread::sleep_for(20ms);
    EXPECT_EQ(checks(), 2U);
    sender.reset();
    surum.join();
    EXPECT_EQ(server.requests().size(), 2U);
}

TEST(CheckMayStart, OnlyAnExactHttpsPrefix) {
    EXPECT_TRUE(check_may_start("https://"));
    EXPECT_TRUE(check_may_start("https://x/surum.json"));
    EXPECT_FALSE(check_may_start("https:/"));
    EXPECT_FALSE(check_may_start("HTTPS://x/surum.json"));
    EXPECT_FALSE(check_may_start("http://x/surum.json"));
    EXPECT_FALSE(check_may_start(" https://x/surum.json")) << "a leading blank is not trimmed";
    EXPECT_FALSE(check_may_start(""));
}

}  // namespace
}  // namespace norvale::update
