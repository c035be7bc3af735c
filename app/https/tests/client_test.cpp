// The client against a real local web server: what it reads, what it
// refuses, and which requests reach the server.
#include "app/https/client.hpp"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/https_server.hpp"

namespace norvale::https {
namespace {

using namespace std::chrono_literals;
using norvale::testing::Answer;
using norvale::testing::TestWebServer;

class ClientTest : public ::testing::Test {
protected:
    Client client(Schemes schemes = Schemes::http_and_https, std::chrono::seconds limit = 15s) {
        auto made = Client::create(Agent{"Deneme/1.0", server.ca_bundle()}, {.time_limit = limit, .schemes = schemes});
        EXPECT_TRUE(made.has_value());
        return std::move(*made);
    }

    TestWebServer server;
};

struct Case {
    std::string name;
    std::string start;  // the path asked for
    Schemes schemes;
    std::uint64_t cap;
    std::optional<std::string> body;  // absent: the request fails ...
    std::optional<Failure> failure;   // ... with this kind
};

TEST_F(ClientTest, ReadsFollowsAndRefusesAsTheSettingsSay) {
    const std::string big(100'000, 'x');
    server.serve("/plain", {.body = "merhaba"});
    server.serve("/gzip", {.body = big, .gzip = true});
    server.serve("/missing", {.status = 404, .body = "yok"});
    server.serve("/broken", {.status = 500, .body = "bozuk"});
    server.serve("/moved", {.status = 302, .location = "/plain"});
    server.serve("/to-http", {.status = 302, .location = server.http_url("/plain")});
    const std::vector<Case> cases = {
        {"plain body", "/plain", Schemes::https_only, 1000, "merhaba", {}},
        {"cap cuts the body", "/plain", Schemes::https_only, 3, "mer", {}},
        {"cap counts decoded bytes", "/gzip", Schemes::https_only, 50'000, big.substr(0, 50'000), {}},
        {"whole decoded body", "/gzip", Schemes::https_only, 1'000'000, big, {}},
        {"404", "/missing", Schemes::https_only, 1000, {}, Failure::status},
        {"500", "/broken", Schemes::https_only, 1000, {}, Failure::status},
        {"redirect to another path", "/moved", Schemes::https_only, 1000, "merhaba", {}},
        {"redirect to http allowed", "/to-http", Schemes::http_and_https, 1000, "merhaba", {}},
        {"redirect to http refused", "/to-http", Schemes::https_only, 1000, {}, Failure::transfer},
    };
    for (const auto& c : cases) {
        auto read = client(c.schemes).get_text(server.https_url(c.start), c.cap);
        if (c.body) {
            ASSERT_TRUE(read.has_value()) << c.name << ": " << read.error().full_text();
            EXPECT_EQ(*read, *c.body) << c.name;
        } else {
            ASSERT_FALSE(read.has_value()) << c.name;
            EXPECT_EQ(read.error().kind<Failure>(), c.failure) << c.name << ": " << read.error().full_text();
        }
    }
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front().headers.at("user-agent"), "Deneme/1.0");
    EXPECT_NE(seen.front().headers.at("accept-encoding").find("gzip"), std::string::npos);
    EXPECT_EQ(seen.back().path, "/to-http") << "the refused redirect sent nothing over http";
}

TEST_F(ClientTest, FollowsTenRedirectsButNotEleven) {
    for (int i = 0; i < 11; ++i) {
        server.serve("/r" + std::to_string(i), {.status = 302, .location = "/r" + std::to_string(i + 1)});
    }
    server.serve("/r11", {.body = "son"});
    EXPECT_EQ(client().get_text(server.https_url("/r1"), 100).value_or("-"), "son");
    const auto eleven = client().get_text(server.https_url("/r0"), 100);
    ASSERT_FALSE(eleven.has_value());
    EXPECT_TRUE(eleven.error().is(Failure::transfer));
}

TEST_F(ClientTest, RefusesWhatItCannotVerifyOrMustNotAsk) {
    server.serve("/plain", {.body = "merhaba"});
    auto system_trust = Client::create(Agent{"Deneme/1.0", {}}, {});
    ASSERT_TRUE(system_trust.has_value());
    const auto untrusted = system_trust->get_text(server.https_url("/plain"), 100);
    ASSERT_FALSE(untrusted.has_value()) << "a certificate the system does not trust is refused";
    EXPECT_TRUE(untrusted.error().is(Failure::transfer));

    const auto plain = client(Schemes::https_only).get_text(server.http_url("/plain"), 100);
    ASSERT_FALSE(plain.has_value());
    EXPECT_TRUE(plain.error().is(Failure::transfer));

    for (const std::string address : {"https://surum.norvale.invalid/surum.json", "https://x.INVALID./a", "yok"}) {
        const auto refused = client().get_text(address, 100);
        ASSERT_FALSE(refused.has_value()) << address;
        EXPECT_TRUE(refused.error().is(Failure::address)) << address << ": " << refused.error().full_text();
    }
    EXPECT_TRUE(server.requests().empty()) << "the untrusted handshake ended before any request";
}

TEST_F(ClientTest, TimeLimitCoversTheWholeBody) {
    server.serve("/slow", {.body = std::string(40, 'a'), .chunk = 4, .pause = 300ms});
    const auto slow = client(Schemes::https_only, 1s).get_text(server.https_url("/slow"), 1000);
    ASSERT_FALSE(slow.has_value());
    EXPECT_TRUE(slow.error().is(Failure::transfer));
}

TEST_F(ClientTest, SinkErrorEndsTheRequestUnchanged) {
    server.serve("/plain", {.body = "merhaba"});
    const auto refused = client().get(
        server.https_url("/plain"), 100,
        [](std::span<const std::uint8_t>) -> Result<void> { return fail(Error::from_os(EACCES, "yazılamadı")); });
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().os_code(), EACCES);
}

TEST(ReservedHost, OnlyTheInvalidTopLevelName) {
    EXPECT_TRUE(is_reserved_invalid_host("invalid"));
    EXPECT_TRUE(is_reserved_invalid_host("a.b.InValid."));
    EXPECT_FALSE(is_reserved_invalid_host("notinvalid"));
    EXPECT_FALSE(is_reserved_invalid_host("invalid.example"));
    EXPECT_FALSE(is_reserved_invalid_host("127.0.0.1"));
}

}  // namespace
}  // namespace norvale::https
