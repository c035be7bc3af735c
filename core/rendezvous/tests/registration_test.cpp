// The host's registration against a scripted server: the pauses after each
// kind of failure on a recording clock, the keep-alive cadence, the support
// key by pin, an announced viewer's preparation, and the pending-peer slots.
#include "core/rendezvous/registration.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/log.hpp"
#include "core/net/transport.hpp"
#include "core/rendezvous/pending_peers.hpp"
#include "core/rendezvous/prepare.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "quic/tests/certificate.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"

namespace norvale::rendezvous::testing {
namespace {

using norvale::testing::checked;
using namespace std::chrono_literals;
using Status = host::registration_notice::Status;

const proto::ServerMsg registered = proto::server_msg::Registered{""};

// A clock that notes every wait asked of it and lets a millisecond pass.
struct RecordingClock {
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::chrono::milliseconds>> waits =
        std::make_shared<std::vector<std::chrono::milliseconds>>();

    Sleep sleep() const {
        return [mutex = mutex, waits = waits](std::chrono::milliseconds wait) -> quic::Task<void> {
            {
                std::lock_guard lock(*mutex);
                waits->push_back(wait);
            }
            co_await rt::sleep(1ms);
        };
    }
    std::vector<std::chrono::milliseconds> recorded() const {
        std::lock_guard lock(*mutex);
        return *waits;
    }
};

std::shared_ptr<const quic::ServerConfig> session_server() {
    const auto certificate = checked(quic::test::make_certificate());
    return checked(
        net::server_crypto_config(certificate.certificate_der, certificate.private_key_der, "quendal-session/1"));
}

// The log of the test, in a file of its own.
class LoggedTest : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = std::filesystem::temp_directory_path() /
                ("norvale-rv-" + std::to_string(::getpid()) + "-" +
                 ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".log");
        std::filesystem::remove(path_);
        ASSERT_TRUE(log::open_file(path_, 1 << 20).has_value());
        log::set_filter(log::Filter::parse("debug"));
    }
    void TearDown() override { std::filesystem::remove(path_); }

    std::string log_text() const {
        std::ifstream in(path_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::size_t log_count(std::string_view part) const {
        const std::string text = log_text();
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }

    std::filesystem::path path_;
};

TEST(RetryPause, DoublesToThirtyAndWaitsAMinuteAfterARefusal) {
    using R = proto::RegistrationRefusal;
    const Error failed("x");
    const Error taken = Error(std::string(proto::id_taken_text)).with_kind(R::IdTaken);
    const Error key = Error(std::string(proto::server_key_text)).wrap("kayıt").with_kind(R::ServerKey);
    // A local failure that names a key is not the server refusing this device.
    const Error local_key("sertifika anahtarı oluşturulamadı");
    struct Case {
        std::vector<Error> failures;
        std::vector<int> pauses;
    };
    for (const auto& [failures, pauses] : {
             Case{{failed, failed, failed, failed, failed, failed, failed}, {1, 2, 4, 8, 16, 30, 30}},
             Case{{taken, failed}, {60, 30}},
             Case{{failed, key, key, failed}, {1, 60, 60, 30}},
             Case{{failed, failed, failed, taken, failed}, {1, 2, 4, 60, 30}},
             Case{{local_key, local_key, failed}, {1, 2, 4}},
         }) {
        RetryPause pause;
        std::vector<int> got;
        for (const auto& failure : failures) got.push_back(static_cast<int>(pause.after(failure).count()));
        EXPECT_EQ(got, pauses) << failures.front().full_text();
    }
}

// A registration task on the test's runtime with the recording clock.
struct Registering {
    rt::JoinHandle<void> task;
    rt::mpsc::Receiver<host::RegistrationNotice> notices;
};

Registering start_registration(const config::Config& settings, RegistrationParts parts, const rt::Executor& executor) {
    auto [notices, received] = rt::mpsc::unbounded<host::RegistrationNotice>();
    auto task = rt::spawn(executor, registration_task(std::move(parts))(settings, session_server(), notices));
    return {std::move(task), std::move(received)};
}

std::vector<Status> statuses(rt::mpsc::Receiver<host::RegistrationNotice>& notices) {
    std::vector<Status> out;
    while (auto notice = notices.try_recv()) {
        if (auto* status = std::get_if<Status>(&*notice)) out.push_back(*status);
    }
    return out;
}

TEST(HostRegistration, RetriesAfterEveryKindOfEndWithItsPause) {
    const auto outcome = checked(run([]() -> rt::awaitable<std::pair<std::vector<Status>, RecordingClock>> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto server = checked(co_await ScriptedServer::start());
        RecordingClock clock;
        config::Config settings = settings_for(*server);
        settings.server_key = " \t";
        auto registering = start_registration(settings, {.timings = {.sleep = clock.sleep()}}, executor);

        const std::vector<proto::ServerMsg> verdicts = {
            proto::server_msg::ServerError{"meşgul"}, proto::server_msg::ServerError{"meşgul"},
            proto::server_msg::ServerError{std::string(proto::id_taken_text)}, proto::server_msg::Registered{"tamam"},
            proto::server_msg::SpareReply{}};
        for (const auto& verdict : verdicts) {
            auto peer = checked(co_await server->accept());
            const auto hello = checked(co_await peer.read());
            EXPECT_EQ(hello, proto::ClientMsg(proto::client_msg::Register{"123456789", "gizli", std::nullopt, "masa",
                                                                          "Windows", 6}));
            checked(co_await peer.write(verdict));
            if (!std::holds_alternative<proto::server_msg::Registered>(verdict)) continue;
            // Accepted, then the server ends its stream: the host says goodbye.
            checked(co_await peer.send.finish());
            const auto close = co_await peer.connection.closed();
            EXPECT_EQ(close.kind, quic::ConnectionClose::Kind::application);
            EXPECT_EQ(close.code, 0u);
            EXPECT_EQ(close.reason, "bye");
        }
        // The answer to the last verdict is on its way once the next attempt comes.
        auto next = checked(co_await server->accept());
        registering.task.abort();
        (void)co_await registering.task.join();
        co_return std::pair{statuses(registering.notices), clock};
    }()));
    const auto& [reported, clock] = outcome;
    ASSERT_EQ(reported.size(), 6u);
    EXPECT_EQ(reported[0].text, "meşgul");
    EXPECT_EQ(reported[2].text, proto::id_taken_text);
    EXPECT_EQ(reported[3].text, "Sunucuya bağlı");
    EXPECT_TRUE(reported[3].online);
    EXPECT_EQ(reported[5].text, "beklenmeyen sunucu yanıtı");
    for (const std::size_t offline : {0, 1, 2, 4, 5}) EXPECT_FALSE(reported[offline].online) << offline;
    // Keep-alive waits (20 s) may come between them while registered.
    std::vector<std::chrono::milliseconds> pauses;
    for (const auto wait : clock.recorded()) {
        if (wait != 20s) pauses.push_back(wait);
    }
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{1s, 2s, 60s, 30s, 30s}));
}

TEST(HostRegistration, QueuesAKeepAliveAfterEveryTwentySeconds) {
    const auto waits = checked(run([]() -> rt::awaitable<std::vector<std::chrono::milliseconds>> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto server = checked(co_await ScriptedServer::start());
        RecordingClock clock;
        auto registering = start_registration(settings_for(*server), {.timings = {.sleep = clock.sleep()}}, executor);
        auto peer = checked(co_await server->accept());
        (void)checked(co_await peer.read());
        checked(co_await peer.write(registered));
        for (int i = 0; i < 5; ++i) {
            const auto message = checked(co_await peer.read());
            EXPECT_TRUE(std::holds_alternative<proto::client_msg::KeepAlive>(message)) << message.index();
        }
        registering.task.abort();
        (void)co_await registering.task.join();
        co_return clock.recorded();
    }()));
    ASSERT_GE(waits.size(), 5u);
    for (const auto wait : waits) EXPECT_EQ(wait, 20s);
}

using SupportKeyTest = LoggedTest;

TEST_F(SupportKeyTest, IsTakenOnlyFromAPinnedServer) {
    for (const bool pinned : {true, false}) {
        SCOPED_TRACE(pinned);
        const auto stored = checked(run([](bool pinned) -> rt::awaitable<std::vector<proto::Bytes>> {
            const auto executor = co_await boost::asio::this_coro::executor;
            auto server = checked(co_await ScriptedServer::start());
            auto keys = std::make_shared<std::vector<proto::Bytes>>();
            RegistrationParts parts{.timings = {},
                                    .support_key = [keys](proto::Bytes key, std::vector<std::string> revoked) {
                                        EXPECT_EQ(revoked, (std::vector<std::string>{"b-1", "b-2"}));
                                        keys->push_back(std::move(key));
                                    }};
            auto registering = start_registration(settings_for(*server, pinned), parts, executor);
            auto peer = checked(co_await server->accept());
            (void)checked(co_await peer.read());
            checked(co_await peer.write(registered));
            const std::vector<std::string> revoked = {"b-1", "b-2"};
            for (std::uint8_t n = 1; n <= 2; ++n) {
                auto pushing = peer.write(proto::server_msg::SupportKey{proto::Bytes(32, n), revoked});
                checked(co_await std::move(pushing));
            }
            // Everything before the end of the stream is handled before the
            // host reports the end.
            checked(co_await peer.send.finish());
            for (bool offline = false; !offline;) {
                auto notice = co_await registering.notices.recv();
                const auto* status = std::get_if<Status>(&*notice);
                offline = status != nullptr && !status->online;
            }
            registering.task.abort();
            (void)co_await registering.task.join();
            co_return *keys;
        }(pinned)));
        if (pinned) {
            EXPECT_EQ(stored, (std::vector<proto::Bytes>{proto::Bytes(32, 1), proto::Bytes(32, 2)}));
            EXPECT_EQ(log_count("kurumsal destek anahtarı güncellendi iptal=2"), 2u);
        } else {
            EXPECT_TRUE(stored.empty());
            EXPECT_EQ(log_count("kurumsal destek anahtarı yok sayıldı"), 1u);
        }
    }
}

// A plain UDP socket on 127.0.0.1 that counts the punch datagrams it gets.
rt::awaitable<int> count_punches(boost::asio::ip::udp::socket& socket, int wanted) {
    int punches = 0;
    std::array<std::uint8_t, 64> buffer{};
    while (punches < wanted) {
        const auto size = co_await socket.async_receive(boost::asio::buffer(buffer), boost::asio::use_awaitable);
        if (size == 4 && buffer[3] == 'H') ++punches;
    }
    co_return punches;
}

using Preparation = LoggedTest;

TEST_F(Preparation, AnAnnouncedViewerGetsProbedCandidatesPunchesAndAnEndpoint) {
    checked(run([]() -> rt::awaitable<void> {
        const auto executor = co_await boost::asio::this_coro::executor;
        auto server = checked(co_await ScriptedServer::start());
        auto registering = start_registration(settings_for(*server), {}, executor);
        auto peer = checked(co_await server->accept());
        (void)checked(co_await peer.read());
        checked(co_await peer.write(registered));
        (void)co_await registering.notices.recv();  // online

        auto announcing = peer.write(proto::server_msg::IncomingRequest{41, "izleyici", server->relay_port()});
        checked(co_await std::move(announcing));
        const auto message = checked(co_await peer.read());
        const auto* candidates = std::get_if<proto::client_msg::Candidates>(&message);
        EXPECT_NE(candidates, nullptr);
        if (candidates == nullptr) co_return;
        // The relay heard the host's probe for the session before the candidates came.
        const auto probes = server->relay().probes();
        EXPECT_EQ(probes.size(), 1u);
        EXPECT_EQ(probes.at(0).session, 41u);
        EXPECT_EQ(probes.at(0).side, 1);
        EXPECT_EQ(candidates->session, 41u);
        for (const auto& address : candidates->addresses) {
            EXPECT_EQ(std::get<proto::SocketAddrV4>(address).port, probes.at(0).from.port());
        }

        // The viewer's listed address and its public one both get punched.
        using udp = boost::asio::ip::udp;
        udp::socket listed(executor, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        udp::socket seen(executor, udp::endpoint(boost::asio::ip::address_v4::loopback(), 0));
        const auto v4 = [](const udp::socket& s) {
            return proto::SocketAddrV4{{127, 0, 0, 1}, s.local_endpoint().port()};
        };
        const proto::server_msg::PeerCandidates viewer_side{41, v4(seen), {v4(listed)}};
        auto answering = peer.write(viewer_side);
        checked(co_await std::move(answering));
        // Five passes each; a missing one would leave the count waiting.
        auto listed_punched = co_await rt::timeout(5s, count_punches(listed, 5));
        auto seen_punched = co_await rt::timeout(5s, count_punches(seen, 5));
        EXPECT_TRUE(listed_punched.has_value() && seen_punched.has_value());
        const auto notice = co_await registering.notices.recv();
        EXPECT_TRUE(notice && std::holds_alternative<host::registration_notice::ConnectRequest>(*notice));
        registering.task.abort();
        (void)co_await registering.task.join();
    }()));
    EXPECT_EQ(log_count("genel adres public=127.0.0.1:"), 1u);
}

TEST_F(Preparation, APeerThatNeverAnswersFailsTheRequestAndLeavesNoSlot) {
    const auto pending = std::make_shared<PendingPeers>();
    const auto sent =
        checked(run([](std::shared_ptr<PendingPeers> pending) -> rt::awaitable<std::vector<proto::ClientMsg>> {
            auto server = checked(co_await ScriptedServer::start());
            auto [queue, queued] = rt::mpsc::unbounded<proto::ClientMsg>();
            auto [notices, noticed] = rt::mpsc::unbounded<host::RegistrationNotice>();
            const boost::asio::ip::udp::endpoint relay(boost::asio::ip::address_v4::loopback(), server->relay_port());
            IncomingRequest request{"izleyici", 9, relay, pending->open(9), nullptr};
            EXPECT_EQ(pending->size(), 1u);
            auto preparing =
                host_prepare_incoming(std::move(request), queue, notices, session_server(), {.peer_wait = 100ms});
            co_await std::move(preparing);
            std::vector<proto::ClientMsg> out;
            while (auto message = queued.try_recv()) out.push_back(std::move(*message));
            co_return out;
        }(pending)));
    EXPECT_EQ(pending->size(), 0u);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<proto::client_msg::Candidates>(sent[0]));
    EXPECT_EQ(sent[1], proto::ClientMsg(proto::client_msg::IncomingFailed{9, "karşı taraf yanıt vermedi"}));
    EXPECT_EQ(log_count("gelen bağlantı hazırlanamadı: karşı taraf yanıt vermedi"), 1u);
}

TEST(PendingPeers, ASlotIsOpenUntilAnsweredReplacedOrLetGo) {
    auto pending = std::make_shared<PendingPeers>();
    const proto::server_msg::PeerCandidates answer{1, std::nullopt, {}};
    {
        auto first = pending->open(1);
        auto second = pending->open(1);
        // The newer request took the slot: the older one sees it closed,
        // and letting go of it leaves the newer one in place.
        EXPECT_EQ(first.answer.try_recv().error(), rt::RecvError::closed);
        { auto dropped = std::move(first.hold); }
        EXPECT_EQ(pending->size(), 1u);
        EXPECT_TRUE(pending->deliver(answer));
        EXPECT_EQ(*second.answer.try_recv(), proto::ServerMsg(answer));
        EXPECT_FALSE(pending->deliver(answer));  // answered already
        EXPECT_EQ(pending->size(), 0u);
    }
    {
        auto waiting = pending->open(2);
        EXPECT_FALSE(pending->deliver({3, std::nullopt, {}}));  // no such session
        EXPECT_EQ(pending->size(), 1u);
    }
    // A preparation that gives up takes its slot with it.
    EXPECT_EQ(pending->size(), 0u);
    // The registration's end closes the slots still open.
    auto orphan = pending->open(4);
    pending.reset();
    EXPECT_EQ(orphan.answer.try_recv().error(), rt::RecvError::closed);
}

}  // namespace
}  // namespace norvale::rendezvous::testing
