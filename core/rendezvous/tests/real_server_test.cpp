// The viewer's road by ID through the real norvale-server, run as a child
// process on 127.0.0.1, to the real host: punched directly, and carried
// through the server's relay when forced to; and the institution key the
// server pushes, stored by the host.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/kurum/destek_anahtari.hpp"
#include "core/rendezvous/reach_by_id.hpp"
#include "core/rendezvous/registration.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/program.hpp"
#include "tests/support/server_child.hpp"

namespace norvale::rendezvous::testing {
namespace {

using namespace std::chrono_literals;

class RealServer : public host::testing::HostTest {
protected:
    void TearDown() override {
        ::unsetenv("NORVALE_FORCE_RELAY");
        HostTest::TearDown();
    }

    // Starts the server in a folder of the test's own, with `more` on its
    // command line, and keeps where it listens and its fingerprint.
    void start_server(std::vector<std::string> more = {}) {
        std::vector<std::string> arguments{"--port", "0", "--data-dir", (temp_root / "server").string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        server_.emplace(NORVALE_SERVER_PROGRAM, std::move(arguments));
        const auto listens = norvale::testing::server_listening(*server_);
        ASSERT_TRUE(listens) << server_->out() << server_->err();
        settings_.server = "127.0.0.1:" + std::to_string(listens->port);
        settings_.server_fingerprint = listens->fingerprint;
    }

    Result<viewer::Route> reach() {
        config::Config viewer = settings_;
        viewer.display_name = "izleyici";
        auto [events, unread] = rt::mpsc::unbounded<viewer::ViewerEvent>();
        return run(reach_host_by_id(viewer, {config::ConnectTarget::Kind::id, "123456789"}, {events, nullptr}));
    }

    // Starts the host registered with the server, and returns once it is online.
    void launch_registered(RegistrationParts parts) {
        launch_registration = registration_task(std::move(parts));
        launch([&](config::Config& c) {
            c.server = settings_.server;
            c.server_fingerprint = settings_.server_fingerprint;
            c.secret = "gizli";
        });
        while (!wait_event<host::host_event::Status>().online) {
        }
    }

    std::optional<norvale::testing::ChildProgram> server_;
    config::Config settings_;
};

TEST_F(RealServer, CarriesTheViewerToTheHostDirectlyAndThroughTheRelay) {
    start_server();
    launch_registered({});

    auto direct = reach();
    ASSERT_TRUE(direct.has_value()) << direct.error().full_text();
    EXPECT_TRUE(direct->label.starts_with("doğrudan P2P (")) << direct->label;
    direct->connection.close(0, "");

    ::setenv("NORVALE_FORCE_RELAY", "1", 1);
    auto relayed = reach();
    ASSERT_TRUE(relayed.has_value()) << relayed.error().full_text();
    EXPECT_EQ(relayed->label, "sunucu relay");
    EXPECT_EQ(relayed->connection.alpn(), "quendal-session/1");
}

TEST_F(RealServer, TheHostStoresTheSupportKeyThePinnedServerPushes) {
    const std::string key = "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a";
    put(temp_root / "server.json",
        R"({"support_public_key": ")" + key + R"(", "support_revoked": ["seri-1", "seri-2"]})");
    start_server({"--config", (temp_root / "server.json").string()});
    launch_registered({.support_key = [this](proto::Bytes key, std::vector<std::string> revoked) {
        kurum::destek_anahtarini_guncelle(home_dir, std::move(key), std::move(revoked));
    }});

    // The registration logs the update once the store has written the file.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (log_text().find("kurumsal destek anahtarı güncellendi iptal=2") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(10ms);
    }
    const auto stored = kurum::destek_anahtarini_oku(slurp(kurum::destek_anahtari_yolu(home_dir)));
    ASSERT_TRUE(stored.has_value()) << log_text();
    EXPECT_EQ(stored->pubkey, key);
    EXPECT_EQ(stored->iptal, (std::vector<std::string>{"seri-1", "seri-2"}));
    EXPECT_EQ(kurum::destek_anahtarini_yukle(home_dir), stored);
}

}  // namespace
}  // namespace norvale::rendezvous::testing
