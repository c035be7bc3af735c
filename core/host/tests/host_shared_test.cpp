// The shared host state's operations for the windows, on their own.
#include "core/host/host_shared.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include <boost/asio/ip/address.hpp>

#include "core/config/helpers.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;

struct SharedFixture : norvale::testing::TempHome {
    void SetUp() override {
        TempHome::SetUp();
        start(home_dir);
    }
    // A host side whose settings belong to `home`.
    void start(config::DataDir home) {
        auto [sender, receiver] = rt::mpsc::unbounded<HostEvent>();
        events.emplace(std::move(receiver));
        settings = std::make_shared<config::ConfigPublisher>(std::move(home), config::Config{});
        shared = std::make_shared<HostShared>(nullptr, std::move(sender), settings, HostParts{});
    }
    std::shared_ptr<config::ConfigPublisher> settings;
    std::shared_ptr<HostShared> shared;
    std::optional<rt::mpsc::Receiver<HostEvent>> events;
};

TEST_F(SharedFixture, PasswordsProvedAgainst) {
    const std::string first = shared->one_time_password();
    EXPECT_EQ(first.size(), 8u);
    EXPECT_EQ(shared->password_key(), config::password_key(first));
    const std::string renewed = shared->renew_one_time_password();
    EXPECT_EQ(shared->one_time_password(), renewed);
    EXPECT_EQ(shared->password_key(), config::password_key(renewed));

    config::Config with_permanent = settings->current();
    with_permanent.permanent_password_key = config::password_key("kalici");
    settings->publish(with_permanent);
    EXPECT_EQ(shared->password_key(), config::password_key("kalici"));
}

TEST_F(SharedFixture, ApprovalAnswersReachOnlyAWaitingRequest) {
    auto [reply, answer] = rt::oneshot::channel<ApprovalAnswer>();
    shared->add_pending_request(7, std::move(reply));
    shared->answer_pending_request(8, std::nullopt);  // unknown id
    EXPECT_EQ(answer.try_recv().error(), rt::RecvError::empty);
    shared->answer_pending_request_yes_no(7, true);
    shared->answer_pending_request_yes_no(7, false);  // a second answer finds nothing
    const auto got = answer.try_recv();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ(*got, (proto::SessionPerms{true, true, true, true, true, true, true, true}));

    auto [replaced, first_waiter] = rt::oneshot::channel<ApprovalAnswer>();
    auto [replacement, second_waiter] = rt::oneshot::channel<ApprovalAnswer>();
    shared->add_pending_request(9, std::move(replaced));
    shared->add_pending_request(9, std::move(replacement));
    EXPECT_EQ(first_waiter.try_recv().error(), rt::RecvError::closed);
    shared->remove_pending_request(9);
    EXPECT_EQ(second_waiter.try_recv().error(), rt::RecvError::closed);
}

// Commands reach a registered session and nothing else.
TEST_F(SharedFixture, SessionCommandsFollowTheRegistry) {
    auto [commands, received] = rt::mpsc::unbounded<SessionCommand>();
    auto perms = std::make_shared<SharedPerms>(proto::SessionPerms{});
    EXPECT_TRUE(perms->get().view);
    shared->register_session(5, RunningSession{quic::Connection{}, std::move(commands), perms, platform::KeepAwake{}});
    shared->send_session_perms(5, proto::SessionPerms{.input = true});
    shared->send_session_flag(5, true);
    shared->send_session_flag(6, true);  // unknown id
    EXPECT_TRUE(shared->unregister_session(5).has_value());
    EXPECT_FALSE(shared->unregister_session(5).has_value());
    shared->send_session_flag(5, false);  // removed

    auto first = received.try_recv();
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(std::get<session_command::SetPermissions>(*first).perms, proto::SessionPerms{.input = true});
    auto second = received.try_recv();
    ASSERT_TRUE(second.has_value());
    EXPECT_TRUE(std::get<session_command::Microphone>(*second).on);
    EXPECT_EQ(received.try_recv().error(), rt::RecvError::closed);
}

// A save that cannot be written still changes the running host, and the
// user is told.
TEST_F(SharedFixture, FailedSettingsSaveIsShown) {
    std::ofstream(temp_root / "file") << "x";
    start(config::DataDir(temp_root / "file" / "home"));
    config::Config changed = shared->current_config();
    changed.accept_incoming = false;
    shared->save_and_publish_config(changed);
    EXPECT_FALSE(shared->current_config().accept_incoming);
    auto event = events->try_recv();
    ASSERT_TRUE(event.has_value());
    const auto* info = std::get_if<host_event::Info>(&*event);
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->text.starts_with("Ayarlar kaydedilemedi: ")) << info->text;
}

// Each address and each announced viewer gets its own share of the places,
// all of them within the host's limit; a place given back is taken again.
TEST(HandshakeShares, EachSourceHasItsShareWithinTheHostsLimit) {
    HandshakeShares shares({.total = 4, .per_address = 2, .per_announced_viewer = 1});
    const HandshakeSource first = boost::asio::ip::make_address("127.0.0.2");
    const HandshakeSource second = boost::asio::ip::make_address("127.0.0.3");
    const HandshakeSource announced = AnnouncedViewer{7};

    std::vector<std::optional<HandshakeSlot>> held;
    const auto take = [&](const HandshakeSource& source) {
        held.push_back(shares.try_begin(source));
        return held.back().has_value();
    };
    EXPECT_TRUE(take(first));
    EXPECT_TRUE(take(first));
    EXPECT_FALSE(take(first));  // its share
    EXPECT_TRUE(take(announced));
    EXPECT_FALSE(take(announced));
    EXPECT_FALSE(take(AnnouncedViewer{7}));
    EXPECT_TRUE(take(AnnouncedViewer{8}));  // another announced viewer, from anywhere
    EXPECT_FALSE(take(second));             // the host's limit
    held.front().reset();
    EXPECT_TRUE(take(second));
    EXPECT_FALSE(take(first));
}

}  // namespace
}  // namespace norvale::host
