// The viewer's road by ID through the real norvale-server, run as a child
// process on 127.0.0.1, to the real host: punched directly, and carried
// through the server's relay when forced to.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>

#include "core/host/tests/host_harness.hpp"
#include "core/rendezvous/reach_by_id.hpp"
#include "core/rendezvous/registration.hpp"
#include "tests/support/program.hpp"

namespace norvale::rendezvous::testing {
namespace {

using namespace std::chrono_literals;

class RealServer : public host::testing::HostTest {
protected:
    void TearDown() override {
        ::unsetenv("NORVALE_FORCE_RELAY");
        HostTest::TearDown();
    }

    // Starts the server in a folder of the test's own and keeps where it
    // listens and its fingerprint.
    void start_server() {
        server_.emplace(NORVALE_SERVER_PROGRAM,
                        std::vector<std::string>{"--port", "0", "--data-dir", (root_ / "server").string()});
        ASSERT_TRUE(server_->wait_for_output("fingerprint=", 10s)) << server_->out() << server_->err();
        std::smatch found;
        const std::string out = server_->out();
        ASSERT_TRUE(std::regex_search(out, found, std::regex(R"(port=(\d+) relay_port=\d+ fingerprint=(\S+))")));
        settings_.server = "127.0.0.1:" + found[1].str();
        settings_.server_fingerprint = found[2].str();
    }

    Result<viewer::Route> reach() {
        config::Config viewer = settings_;
        viewer.display_name = "izleyici";
        auto [events, unread] = rt::mpsc::unbounded<viewer::ViewerEvent>();
        return run(reach_host_by_id(viewer, {config::ConnectTarget::Kind::Id, "123456789"}, {events, nullptr}));
    }

    std::optional<norvale::testing::ChildProgram> server_;
    config::Config settings_;
};

TEST_F(RealServer, CarriesTheViewerToTheHostDirectlyAndThroughTheRelay) {
    start_server();
    registration_ = registration_task({});
    launch([&](config::Config& c) {
        c.server = settings_.server;
        c.server_fingerprint = settings_.server_fingerprint;
        c.secret = "gizli";
    });
    while (!wait_event<host::host_event::Status>().online) {
    }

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

}  // namespace
}  // namespace norvale::rendezvous::testing
