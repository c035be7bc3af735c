// The institution request and the presence query against the real
// norvale-server, and against a scripted server for the replies the real
// one does not give.
#include "core/kurumsal/istek.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "core/kurumsal/cevrimici.hpp"
#include "core/kurumsal/tests/real_server.hpp"
#include "core/rendezvous/tests/scripted_server.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "rt/task.hpp"
#include "tests/support/checked.hpp"

namespace norvale::kurum::testing {
namespace {

using norvale::testing::checked;
using rendezvous::testing::run;
using rendezvous::testing::ScriptedServer;
using Devices = std::vector<std::string>;

// The presence query's outcome: the online devices, or the error's chained
// form.
std::variant<Devices, std::string> presence(config::Config settings, Devices devices) {
    auto asked = run(cevrimici_cihazlar(std::move(settings), std::move(devices)));
    if (!asked) return asked.error().full_text();
    return *asked;
}

// Asks about `devices` while `device_id` is registered.
quic::Task<Result<Devices>> presence_while_registered(config::Config settings, std::string device_id, Devices devices) {
    auto registering = register_device(settings, std::move(device_id));
    auto registered = co_await std::move(registering);
    if (!registered) co_return fail(std::move(registered.error()));
    auto asking = cevrimici_cihazlar(std::move(settings), std::move(devices));
    co_return co_await std::move(asking);
}

TEST(CevrimiciCihazlar, TheRealServerReportsTheRegisteredDeviceOnly) {
    const RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config settings = server.settings();
    settings.server_key = "   ";  // blank: sent as none, which the keyless server takes
    auto outcome = run(presence_while_registered(settings, "123456789", {"987654321", "123456789"}));
    ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
    EXPECT_EQ(*outcome, Devices{"123456789"});
}

TEST(CevrimiciCihazlar, FailsBeforeTheNetworkOrAtTheHandshake) {
    const RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config blank = server.settings();
    blank.server = " \t ";
    EXPECT_EQ(presence(blank, {"123456789"}), (std::variant<Devices, std::string>("Kurumsal sunucu tanımlı değil")));
    // An empty list is answered without asking, whatever the settings.
    EXPECT_EQ(presence(blank, {}), (std::variant<Devices, std::string>(Devices{})));

    config::Config wrong_pin = server.settings();
    wrong_pin.server_fingerprint = std::string(64, 'a');
    const auto refused = presence(wrong_pin, {"123456789"});
    ASSERT_TRUE(std::holds_alternative<std::string>(refused));
    EXPECT_EQ(std::get<std::string>(refused), "sunucuya bağlanılamadı: sunucu sertifika parmak izi eşleşmiyor");
}

// Runs `ask` against a scripted server that answers the first request with
// the raw bytes `reply`, and gives back the request with the outcome.
template <class T>
std::pair<proto::ClientMsg, Result<T>> against_scripted(std::vector<std::uint8_t> reply,
                                                        quic::Task<Result<T>> (*ask)(config::Config)) {
    return checked(run([](std::vector<std::uint8_t> reply, quic::Task<Result<T>> (*ask)(config::Config))
                           -> rt::awaitable<Result<std::pair<proto::ClientMsg, Result<T>>>> {
        auto server = checked(co_await ScriptedServer::start());
        const auto executor = co_await boost::asio::this_coro::executor;
        auto asking = rt::spawn(executor, ask(rendezvous::testing::settings_for(*server)));
        auto peer = checked(co_await server->accept());
        auto request = checked(co_await peer.read());
        checked(co_await peer.send.write_all(reply));
        auto outcome = co_await asking.join();
        co_return std::pair{std::move(request), std::move(outcome)};
    }(std::move(reply), ask)));
}

std::vector<std::uint8_t> framed(const proto::ServerMsg& message) { return checked(proto::frame_message(message)); }

quic::Task<Result<proto::ServerMsg>> ask_anything(config::Config settings) {
    return kurum_istegi(std::move(settings), proto::client_msg::KeepAlive{});
}

quic::Task<Result<Devices>> ask_presence(config::Config settings) {
    settings.server_key = "  anahtar ";
    return cevrimici_cihazlar(std::move(settings), {"123456789"});
}

TEST(KurumIstegi, RefusesAFrameOverTheLimitBeforeReadingIt) {
    // 0x04000001 bytes announced, none sent.
    const auto [request, outcome] = against_scripted<proto::ServerMsg>({0x04, 0x00, 0x00, 0x01}, &ask_anything);
    EXPECT_TRUE(std::holds_alternative<proto::client_msg::KeepAlive>(request));
    ASSERT_FALSE(outcome.has_value());
    EXPECT_EQ(outcome.error().full_text(), "çerçeve çok büyük: 67108865");
}

TEST(KurumIstegi, HandsBackAnyReplyWhichThePresenceQueryRefuses) {
    const proto::ServerMsg error = proto::server_msg::ServerError{"hayır"};
    const auto [anything, taken] = against_scripted<proto::ServerMsg>(framed(error), &ask_anything);
    ASSERT_TRUE(taken.has_value()) << taken.error().full_text();
    EXPECT_EQ(*taken, error);

    const auto [query, refused] = against_scripted<Devices>(framed(error), &ask_presence);
    EXPECT_EQ(query, (proto::ClientMsg{proto::client_msg::OnlineQuery{"anahtar", {"123456789"}}}));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "beklenmeyen sunucu yanıtı");

    const auto [again, listed] =
        against_scripted<Devices>(framed(proto::server_msg::OnlineList{{"123456789"}}), &ask_presence);
    ASSERT_TRUE(listed.has_value()) << listed.error().full_text();
    EXPECT_EQ(*listed, Devices{"123456789"});
}

}  // namespace
}  // namespace norvale::kurum::testing
