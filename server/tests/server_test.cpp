#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/big_endian.hpp"
#include "core/net/candidates.hpp"
#include "core/net/punch.hpp"
#include "proto/codec.hpp"
#include "proto/wire_texts.hpp"
#include "server/binding_files.hpp"
#include "server/tests/server_fixture.hpp"
#include "server/tests/spoofed_datagram.hpp"

namespace norvale::server::testing {
namespace {

namespace cm = proto::client_msg;
namespace sm = proto::server_msg;
using namespace std::chrono_literals;

// Datagrams shaped as the relay forwards them: a QUIC v1 long header, and a
// short header.
std::vector<std::uint8_t> long_header_packet(std::size_t size) {
    std::vector<std::uint8_t> packet(size, 0x5a);
    packet[0] = 0xc0;
    packet[1] = packet[2] = packet[3] = 0;
    packet[4] = 1;
    return packet;
}
std::vector<std::uint8_t> short_header_packet(std::size_t size) {
    std::vector<std::uint8_t> packet(size, 0x5a);
    packet[0] = 0x40;
    return packet;
}

udp::endpoint loopback(std::string_view address, std::uint16_t port) {
    return {boost::asio::ip::make_address_v4(address), port};
}

class Rendezvousing : public ServerTest {
protected:
    rt::awaitable<Client> client() { return connect_client(address(), listening_.fingerprint); }

    rt::awaitable<Client> registered_host(std::string id, std::string secret,
                                          quic::TransportSettings transport = net::transport_config()) {
        auto host = co_await connect_client(address(), listening_.fingerprint, transport);
        const proto::ClientMsg request_host = register_as(std::move(id), std::move(secret));
        co_await host.send(request_host);
        (void)co_await host.receive_as<sm::Registered>();
        co_return host;
    }

    // A host registered and a viewer introduced to it: both have read their
    // first messages of the introduction.
    struct Introduced {
        Client host;
        Client viewer;
        sm::ConnectAccepted accepted;
        sm::IncomingRequest request;
    };
    rt::awaitable<Introduced> introduce() {
        auto host = co_await registered_host("123456789", "secret");
        auto viewer = co_await client();
        const proto::ClientMsg connecting = connect_to("123456789");
        co_await viewer.send(connecting);
        const auto accepted = co_await viewer.receive_as<sm::ConnectAccepted>();
        const auto request = co_await host.receive_as<sm::IncomingRequest>();
        co_return Introduced{std::move(host), std::move(viewer), accepted, request};
    }
};

TEST_F(Rendezvousing, AnIdStaysWithItsKeyAndTheSameKeyTakesItsPlaceBack) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto first = co_await registered_host("123456789", "secret-a");

        auto intruder = co_await client();
        const proto::ClientMsg request_intruder = register_as("123456789", "secret-b");
        co_await intruder.send(request_intruder);
        const auto refused = co_await intruder.receive_as<sm::ServerError>();
        EXPECT_EQ(proto::registration_refusal(refused.text), proto::RegistrationRefusal::IdTaken) << refused.text;

        // The device itself coming back on a new connection replaces the old one.
        auto again = co_await registered_host("123456789", "secret-a");
        auto reading = proto::read_server_msg(first.stream.recv);
        auto lost = co_await rt::timeout(10s, std::move(reading));
        EXPECT_FALSE(lost);
    }());
}

TEST_F(Rendezvousing, AServerKeyIsCheckedOnEveryRequest) {
    SettingsFile file;
    file.server_key = "kurum-anahtari";
    start(file);
    run([this]() -> rt::awaitable<void> {
        struct Case {
            const char* name;
            std::optional<std::string> key;
            bool accepted;
        };
        const std::vector<Case> cases = {{"none", std::nullopt, false},
                                         {"wrong", "baska", false},
                                         {"prefix only", "kurum", false},
                                         {"right", "kurum-anahtari", true}};
        for (const auto& c : cases) {
            auto host = co_await client();
            const proto::ClientMsg registering = register_as("100000001", "s", c.key);
            co_await host.send(registering);
            const auto answer = co_await host.receive();
            EXPECT_EQ(std::holds_alternative<sm::Registered>(answer), c.accepted) << c.name;
            if (!c.accepted) {
                EXPECT_EQ(proto::registration_refusal(std::get<sm::ServerError>(answer).text),
                          proto::RegistrationRefusal::ServerKey)
                    << c.name;
            }
            auto viewer = co_await client();
            const proto::ClientMsg connecting = connect_to("100000001", c.key);
            co_await viewer.send(connecting);
            const auto reply = co_await viewer.receive();
            EXPECT_EQ(std::holds_alternative<sm::ConnectAccepted>(reply), c.accepted) << c.name;
            if (!c.accepted) {
                EXPECT_EQ(std::get<sm::ConnectFailed>(reply).text, server_key_text) << c.name;
            }
        }
    }());
}

TEST_F(Rendezvousing, ConnectToAnIdNobodyRegisteredFails) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto viewer = co_await client();
        const proto::ClientMsg request_viewer = connect_to("999999999");
        co_await viewer.send(request_viewer);
        const auto failed = co_await viewer.receive_as<sm::ConnectFailed>();
        EXPECT_EQ(failed.text, std::string(offline_text) + ": 999999999");
    }());
}

TEST_F(Rendezvousing, AnIntroductionExchangesCandidatesWithTheRelaySeenAddressesAndRelaysBothWays) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto [host, viewer, accepted, request] = co_await introduce();
        EXPECT_EQ(accepted.relay_port, listening_.relay_port);
        EXPECT_EQ(request.session, accepted.session);
        EXPECT_EQ(request.viewer_name, "Ayşe");
        EXPECT_EQ(request.relay_port, listening_.relay_port);

        // Both sides register a socket of their own with the relay, as clients do.
        auto host_socket = checked(net::bind_udp(0));
        auto viewer_socket = checked(net::bind_udp(0));
        const auto host_public = checked(co_await net::relay_register(relay(), host_socket, accepted.session, 0));
        const auto viewer_public = checked(co_await net::relay_register(relay(), viewer_socket, accepted.session, 1));
        EXPECT_EQ(host_public.port(), checked(host_socket.local_port()));
        EXPECT_EQ(viewer_public.port(), checked(viewer_socket.local_port()));

        const auto lan = net::to_socket_address({boost::asio::ip::make_address("192.168.1.5"), 4000});
        const auto nowhere = net::to_socket_address({boost::asio::ip::make_address("0.0.0.0"), 4000});
        const proto::ClientMsg host_candidates = cm::Candidates{accepted.session, {lan, nowhere, lan}};
        co_await host.send(host_candidates);
        const auto to_viewer = co_await viewer.receive_as<sm::PeerCandidates>();
        EXPECT_EQ(to_viewer, (sm::PeerCandidates{accepted.session, net::to_socket_address(host_public), {lan}}));

        const proto::ClientMsg viewer_candidates = cm::Candidates{accepted.session, {lan}};
        co_await viewer.send(viewer_candidates);
        const auto to_host = co_await host.receive_as<sm::PeerCandidates>();
        EXPECT_EQ(to_host, (sm::PeerCandidates{accepted.session, net::to_socket_address(viewer_public), {lan}}));

        // What one socket sends to the relay reaches the other, both ways,
        // coming from the relay's address.
        const auto ping = long_header_packet(1200);
        const auto pong = short_header_packet(40);
        send_datagram(viewer_socket, ping, relay());
        udp::endpoint from;
        EXPECT_EQ(receive_datagram(host_socket, &from, 2000ms), ping);
        EXPECT_EQ(from, relay());
        send_datagram(host_socket, pong, relay());
        EXPECT_EQ(receive_datagram(viewer_socket, &from, 2000ms), pong);
        EXPECT_EQ(from, relay());
    }());
}

// A socket bound to `address` alone, which a test uses to play another machine.
net::UdpSocket socket_on(std::string_view address) {
    net::UdpSocket socket(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    const auto bound = loopback(address, 0);
    EXPECT_EQ(::bind(socket.native_handle(), bound.data(), bound.size()), 0);
    return socket;
}

TEST_F(Rendezvousing, TheRelayAnswersAndRelaysOnlyThePartiesOfAnIntroducedSession) {
    start();
    run([this]() -> rt::awaitable<void> {
        // A session the server never introduced.
        auto unknown = checked(net::bind_udp(0));
        send_datagram(unknown, net::relay_probe(0x1234, 1), relay());
        EXPECT_EQ(receive_datagram(unknown, nullptr, 300ms), std::nullopt);

        // The viewer's side of a real session, claimed from another machine.
        auto [host, viewer, accepted, request] = co_await introduce();
        auto host_socket = checked(net::bind_udp(0));
        (void)checked(co_await net::relay_register(relay(), host_socket, accepted.session, 0));
        auto elsewhere = socket_on("127.0.0.7");
        send_datagram(elsewhere, net::relay_probe(accepted.session, 1), relay());
        EXPECT_EQ(receive_datagram(elsewhere, nullptr, 300ms), std::nullopt);
        // Nothing of the host reaches it, and nothing of it the host.
        send_datagram(host_socket, short_header_packet(40), relay());
        EXPECT_EQ(receive_datagram(elsewhere, nullptr, 300ms), std::nullopt);
        send_datagram(elsewhere, short_header_packet(40), relay());
        EXPECT_EQ(receive_datagram(host_socket, nullptr, 300ms), std::nullopt);
    }());
}

TEST_F(Rendezvousing, TheServersOwnSocketsNeverBecomeASide) {
    if (!raw_sockets_allowed()) GTEST_SKIP() << "forging a source address needs root or CAP_NET_RAW";
    start();
    run([this]() -> rt::awaitable<void> {
        auto [host, viewer, accepted, request] = co_await introduce();
        // Every party here is on 127.0.0.1, so forged probes from the
        // server's own sockets come from the viewer's address.
        for (const auto& own : {relay(), address()}) {
            EXPECT_TRUE(send_spoofed(own, relay(), net::relay_probe(accepted.session, 1)));
        }
        co_await rt::sleep(300ms);
        // The host learns no public address of the viewer's side from the forgeries.
        const proto::ClientMsg viewer_candidates = cm::Candidates{accepted.session, {}};
        co_await viewer.send(viewer_candidates);
        const auto to_host = co_await host.receive_as<sm::PeerCandidates>();
        EXPECT_EQ(to_host.public_address, std::nullopt);
    }());
}

TEST_F(Rendezvousing, AFloodOfProbesFromOneAddressGetsSoManyRepliesASecond) {
    SettingsFile file;
    file.relay_replies_per_second = 5;
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto [host, viewer, accepted, request] = co_await introduce();
        auto socket = checked(net::bind_udp(0));
        const auto began = std::chrono::steady_clock::now();
        for (int sent = 0; sent < 100; ++sent) send_datagram(socket, net::relay_probe(accepted.session, 1), relay());
        int replies = 0;
        while (receive_datagram(socket, nullptr, 500ms)) ++replies;
        // However slowly the probes went, each second they touched gave at
        // most five replies.
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - began);
        EXPECT_GE(replies, 1);
        EXPECT_LE(replies, 5 * (seconds.count() + 1));
    }());
}

TEST_F(Rendezvousing, AHostHasSoManyIntroductionsOpenAtOnce) {
    SettingsFile file;
    file.introductions_per_second = 100;
    file.introductions_per_target = 1;
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto [host, viewer, accepted, request] = co_await introduce();
        const proto::ClientMsg connecting = connect_to("123456789");
        auto second = co_await client();
        co_await second.send(connecting);
        const auto refused = co_await second.receive_as<sm::ConnectFailed>();
        EXPECT_EQ(refused.text, target_busy_text);
        // Once the first viewer has gone, the next one gets through.
        viewer.connection.close(0, "bitti");
        for (int attempt = 0; attempt < 50; ++attempt) {
            co_await rt::sleep(100ms);
            auto next = co_await client();
            co_await next.send(connecting);
            if (std::holds_alternative<sm::ConnectAccepted>(co_await next.receive())) co_return;
        }
        ADD_FAILURE() << "the first viewer's introduction stayed open";
    }());
}

TEST_F(Rendezvousing, AHostThatCannotPrepareEndsTheViewersAttempt) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto [host, viewer, accepted, request] = co_await introduce();
        // Another session's failure is not this host's to report.
        const proto::ClientMsg someone_elses = cm::IncomingFailed{accepted.session + 1, "x"};
        const proto::ClientMsg own = cm::IncomingFailed{accepted.session, "karşı taraf yanıt vermedi"};
        co_await host.send(someone_elses);
        co_await host.send(own);
        const auto failed = co_await viewer.receive_as<sm::ConnectFailed>();
        EXPECT_EQ(failed.text, std::string(host_failed_text) + ": karşı taraf yanıt vermedi");
    }());
}

TEST_F(Rendezvousing, EachLimitRefusesWithItsOwnText) {
    SettingsFile file;
    file.registrations_per_address = 1;
    file.introductions_per_second = 1;
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("100000100", "s");
        auto second = co_await client();
        const proto::ClientMsg request_second = register_as("100000200", "s");
        co_await second.send(request_second);
        const auto full = co_await second.receive_as<sm::ServerError>();
        EXPECT_EQ(full.text, address_full_text);

        auto viewer = co_await client();
        const proto::ClientMsg request_viewer = connect_to("100000100");
        co_await viewer.send(request_viewer);
        (void)co_await viewer.receive_as<sm::ConnectAccepted>();
        auto eager = co_await client();
        const proto::ClientMsg request_eager = connect_to("100000100");
        co_await eager.send(request_eager);
        const auto limited = co_await eager.receive_as<sm::ConnectFailed>();
        EXPECT_EQ(limited.text, too_many_connects_text);
    }());
}

TEST_F(Rendezvousing, InstitutionRequestsGetTheirOwnAnswers) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("123456789", "secret");
        struct Case {
            proto::ClientMsg request;
            std::size_t answer;  // the index of the ServerMsg variant
        };
        const std::vector<Case> cases = {
            {cm::SignIn{}, proto::ServerMsg(sm::SignedIn{}).index()},
            {cm::SignInStart{}, proto::ServerMsg(sm::SignedIn{}).index()},
            {cm::DocumentRequest{}, proto::ServerMsg(sm::DocumentReply{}).index()},
            {cm::DefterPush{}, proto::ServerMsg(sm::DefterSyncReply{}).index()},
            {cm::OnlineQuery{}, proto::ServerMsg(sm::OnlineList{}).index()},
            {cm::SignOut{}, proto::ServerMsg(sm::ServerError{}).index()},
            {cm::SpareRequest{}, proto::ServerMsg(sm::SpareReply{}).index()},
            {cm::KeepAlive{}, proto::ServerMsg(sm::ServerError{}).index()},
        };
        for (const auto& c : cases) {
            auto asking = co_await client();
            co_await asking.send(c.request);
            const auto answer = co_await asking.receive();
            EXPECT_EQ(answer.index(), c.answer) << "request " << c.request.index();
            if (const auto* signed_in = std::get_if<sm::SignedIn>(&answer)) {
                EXPECT_FALSE(signed_in->basarili);
                EXPECT_FALSE(signed_in->mesaj.empty());
            }
        }
        auto asking = co_await client();
        const proto::ClientMsg query = cm::OnlineQuery{std::nullopt, {"1", "123456789", "2"}};
        co_await asking.send(query);
        const auto online = co_await asking.receive_as<sm::OnlineList>();
        EXPECT_EQ(online.cevrimici, std::vector<std::string>{"123456789"});
    }());
}

TEST_F(Rendezvousing, TheSupportKeyIsPushedOnlyWhenConfigured) {
    SettingsFile file;
    file.support_public_key = std::string(64, 'a');
    file.support_revoked = {"belge-1"};
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("123456789", "secret");
        const auto key = co_await host.receive_as<sm::SupportKey>();
        EXPECT_EQ(key.public_key, proto::Bytes(32, 0xaa));
        EXPECT_EQ(key.iptal, std::vector<std::string>{"belge-1"});
    }());
}

TEST_F(Rendezvousing, WithoutASupportKeyNothingFollowsTheRegistration) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("123456789", "secret");
        const proto::ClientMsg keep_alive = cm::KeepAlive{};
        co_await host.send(keep_alive);
        auto reading = proto::read_server_msg(host.stream.recv);
        auto next = co_await rt::timeout(500ms, std::move(reading));
        EXPECT_FALSE(next);
        if (next) co_return;
        EXPECT_EQ(next.error().text(), "zaman aşımı");
    }());
}

TEST_F(Rendezvousing, AHostThatKeepsAliveStaysRegisteredPastManySweepsAndAQuietOneIsDropped) {
    SettingsFile file;
    file.keepalive_seconds = 1;
    file.missed_keepalives = 2;
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto quiet = co_await registered_host("111111111", "secret-q");
        auto host = co_await registered_host("123456789", "secret");
        // Several sweeps and more than one registration lifetime.
        const proto::ClientMsg keep_alive = cm::KeepAlive{};
        for (int sent = 0; sent < 10; ++sent) {
            co_await host.send(keep_alive);
            co_await rt::sleep(500ms);
        }
        auto viewer = co_await client();
        const proto::ClientMsg connecting = connect_to("123456789");
        co_await viewer.send(connecting);
        (void)co_await viewer.receive_as<sm::ConnectAccepted>();
        (void)co_await host.receive_as<sm::IncomingRequest>();

        auto reading = proto::read_server_msg(quiet.stream.recv);
        auto dropped = co_await rt::timeout(10s, std::move(reading));
        EXPECT_FALSE(dropped);
    }());
}

// The server sends no keep-alives of its own: a host's keep its connection
// open past the idle time-out (the host's 2 s here, the shorter of the two),
// and a host that falls silent is dropped once that time passes.
TEST_F(Rendezvousing, AHostsOwnKeepAlivesHoldItsConnectionAndASilentOneEndsAtTheIdleTimeout) {
    start();
    run([this]() -> rt::awaitable<void> {
        quic::TransportSettings keeping_alive = net::transport_config();
        keeping_alive.idle_timeout = 2s;
        keeping_alive.keep_alive_interval = 500ms;
        quic::TransportSettings silent = keeping_alive;
        silent.keep_alive_interval = 0ms;
        auto host = co_await registered_host("123456789", "secret", keeping_alive);
        auto quiet = co_await registered_host("111111111", "secret-q", silent);
        co_await rt::sleep(5s);
        auto asking = co_await client();
        const proto::ClientMsg query = cm::OnlineQuery{std::nullopt, {"111111111", "123456789"}};
        co_await asking.send(query);
        const auto online = co_await asking.receive_as<sm::OnlineList>();
        EXPECT_EQ(online.cevrimici, std::vector<std::string>{"123456789"});
    }());
}

TEST_F(Rendezvousing, AStoppedServerHasLetGoOfItsPortsAndStoredItsBindingsWhenItsTaskEnds) {
    start();
    run([this]() -> rt::awaitable<void> {
        // Serving a host and relaying when the stop comes.
        auto host = co_await registered_host("123456789", "secret");
        task_->abort();
        auto stopping = task_->join();
        (void)co_await std::move(stopping);
        task_.reset();
    }());
    EXPECT_TRUE(net::bind_udp(listening_.port));
    EXPECT_TRUE(net::bind_udp(listening_.relay_port));
    BindingBook bindings(Limits{});
    ASSERT_TRUE(load_bindings(dir, day_of(std::chrono::system_clock::now()), bindings));
    EXPECT_TRUE(bindings.find(123456789));
}

// A frame that announces `length` bytes, and `payload` after it.
proto::Bytes frame_of(std::uint32_t length, const proto::Bytes& payload) {
    proto::Bytes frame(4 + payload.size());
    big_endian::store32(std::span(frame).first<4>(), length);
    std::ranges::copy(payload, frame.begin() + 4);
    return frame;
}

TEST_F(Rendezvousing, AFrameLongerThanAnyClientMessageEndsTheConnectionAtOnce) {
    start();
    run([this]() -> rt::awaitable<void> {
        // The longest frame a client may send: an OnlineQuery of 1000 IDs,
        // padded to the limit, is answered.
        cm::OnlineQuery query;
        for (int i = 0; i < 1000; ++i) query.cihazlar.push_back(std::to_string(100000000 + i));
        query.cihazlar.back() = "123456789";
        proto::Bytes longest = proto::encode_message(proto::ClientMsg(query));
        longest.resize(max_client_message_length, 0);
        auto host = co_await registered_host("123456789", "secret");
        auto asking = co_await client();
        checked(co_await asking.stream.send.write_all(frame_of(max_client_message_length, longest)));
        const auto online = co_await asking.receive_as<sm::OnlineList>();
        EXPECT_EQ(online.cevrimici, std::vector<std::string>{"123456789"});

        // One byte longer, as a first message or from a registered host: the
        // server does not wait for the rest.
        auto first = co_await client();
        for (Client* sender : {&first, &host}) {
            checked(co_await sender->stream.send.write_all(frame_of(max_client_message_length + 1, proto::Bytes(100))));
            auto closing = sender->connection.closed();
            EXPECT_TRUE(co_await rt::timeout(5s, std::move(closing)));
        }
    }());
}

TEST_F(Rendezvousing, OneAddressHoldsSoManyConnectionsAndTheirHostsStayServed) {
    SettingsFile file;
    file.connections_per_address = 2;
    start(file);
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("123456789", "secret");
        auto second = co_await client();
        // A third client from the same address gets no connection: its
        // Initial is dropped until it gives up.
        quic::TransportSettings impatient = net::transport_config();
        impatient.idle_timeout = 1s;
        auto endpoint = checked(co_await net::make_endpoint(checked(net::bind_udp(0))));
        auto config = checked(net::client_crypto_config(rendezvous_alpn, listening_.fingerprint));
        config.transport = impatient;
        auto refused = co_await endpoint.connect(config, address(), "quendal-server");
        EXPECT_FALSE(refused);
        // The connections it holds are served as before.
        co_await second.send(connect_to("123456789"));
        (void)co_await second.receive_as<sm::ConnectAccepted>();
        (void)co_await host.receive_as<sm::IncomingRequest>();
    }());
}

TEST_F(Rendezvousing, AClientHasOneStreamAndCannotParkMuchOnIt) {
    start();
    run([this]() -> rt::awaitable<void> {
        auto host = co_await registered_host("123456789", "secret");
        auto opening_bi = host.connection.open_bi();
        EXPECT_FALSE(co_await rt::timeout(1s, std::move(opening_bi)));
        auto opening_uni = host.connection.open_uni();
        EXPECT_FALSE(co_await rt::timeout(1s, std::move(opening_uni)));

        // Once answered, a client's stream is not read: what it writes there
        // stops at a small window.
        auto asking = co_await client();
        const proto::ClientMsg request = cm::SpareRequest{};
        co_await asking.send(request);
        (void)co_await asking.receive_as<sm::SpareReply>();
        const proto::Bytes parked(1 << 20, 0);
        auto parking = asking.stream.send.write_all(parked);
        EXPECT_FALSE(co_await rt::timeout(2s, std::move(parking)));
    }());
}

TEST_F(Rendezvousing, AHostThatDoesNotReadWhatComesForItIsClosed) {
    SettingsFile file;
    file.introductions_per_second = 1000;
    start(file);
    run([this]() -> rt::awaitable<void> {
        // A host that reads nothing lets the server a few KiB ahead; what
        // its viewers' introductions send it then waits in its mailbox.
        auto small = net::transport_config();
        small.stream_receive_window = 4096;
        small.connection_receive_window = 4096;
        auto host = co_await connect_client(address(), listening_.fingerprint, small);
        const proto::ClientMsg registering = register_as("123456781", "secret");
        co_await host.send(registering);
        (void)co_await host.receive_as<sm::Registered>();

        const auto lan = net::to_socket_address({boost::asio::ip::make_address("192.168.1.5"), 4000});
        auto closing = host.connection.closed();
        auto closed = co_await rt::timeout(1ms, std::move(closing));
        for (std::size_t viewers = 0; !closed && viewers < mailbox_capacity; ++viewers) {
            auto viewer = co_await client();
            co_await viewer.send(connect_to("123456781"));
            const auto accepted = co_await viewer.receive_as<sm::ConnectAccepted>();
            const proto::ClientMsg candidates = cm::Candidates{accepted.session, {lan}};
            for (std::uint8_t i = 0; i < candidate_lists_per_side; ++i) co_await viewer.send(candidates);
            auto checking = host.connection.closed();
            closed = co_await rt::timeout(10ms, std::move(checking));
        }
        auto ending = host.connection.closed();
        EXPECT_TRUE(closed || co_await rt::timeout(10s, std::move(ending)));
    }());
}

TEST_F(Rendezvousing, NewIdsAreBoundInTheirOneFormAndSoManyAnHourFromOneAddress) {
    SettingsFile file;
    file.new_bindings_per_address_per_hour = 2;
    start(file);
    run([this]() -> rt::awaitable<void> {
        struct Case {
            const char* id;
            const char* secret;
            std::string_view refusal;
        };
        const Case cases[] = {
            {"0812538896", "a", bad_id_text},           {"812538896", "a", ""}, {"812538897", "b", ""},
            {"812538898", "c", new_bindings_full_text}, {"812538896", "a", ""},  // a known ID is no new binding
        };
        for (const Case& c : cases) {
            auto host = co_await client();
            const proto::ClientMsg registering = register_as(c.id, c.secret);
            co_await host.send(registering);
            const auto answer = co_await host.receive();
            const auto* refused = std::get_if<sm::ServerError>(&answer);
            EXPECT_EQ(refused == nullptr ? "" : refused->text, c.refusal) << c.id;
        }
    }());
}

}  // namespace
}  // namespace norvale::server::testing
