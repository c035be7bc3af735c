// How a server endpoint defends itself: the admission rules and Retry tokens
// on their own, then floods, Retry, refused tokens and a closing connection
// over real UDP on 127.0.0.0/8.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>

#include <boost/asio/detached.hpp>
#include <ngtcp2/ngtcp2.h>

#include "quic/admission.hpp"
#include "quic/tests/support.hpp"

namespace norvale::quic::test {
namespace {

using namespace std::chrono_literals;
using detail::InitialFacts;
using detail::TokenCheck;
using detail::Verdict;

TEST(AdmissionRules, VerdictOnAnInitialForANewConnection) {
    AdmissionLimits limits;
    limits.max_handshakes = 10;
    limits.max_handshakes_per_address = 4;
    limits.retry_threshold = 5;
    limits.max_accept_queue = 3;
    limits.max_connections = 20;
    limits.max_connections_per_address = 6;
    struct Case {
        const char* what;
        InitialFacts facts;
        Verdict verdict;
    };
    const Case cases[] = {
        {"an idle endpoint", {0, 0, 0, TokenCheck::none}, Verdict::admit},
        {"just below every cap and the threshold", {4, 3, 2, TokenCheck::none}, Verdict::admit},
        {"at the threshold without a token", {5, 0, 0, TokenCheck::none}, Verdict::retry},
        {"at the threshold with a valid token", {5, 0, 0, TokenCheck::valid}, Verdict::admit},
        {"an invalid token below the threshold", {0, 0, 0, TokenCheck::invalid}, Verdict::refuse},
        {"an invalid token above the threshold", {7, 0, 0, TokenCheck::invalid}, Verdict::refuse},
        {"the handshake cap, validated", {10, 0, 0, TokenCheck::valid}, Verdict::drop},
        {"the handshake cap, no token", {10, 0, 0, TokenCheck::none}, Verdict::drop},
        {"the address cap, validated", {1, 4, 0, TokenCheck::valid}, Verdict::drop},
        {"the address cap, below the threshold", {1, 4, 0, TokenCheck::none}, Verdict::drop},
        {"a full accept queue", {0, 0, 3, TokenCheck::valid}, Verdict::drop},
        {"a full accept queue, invalid token", {0, 0, 3, TokenCheck::invalid}, Verdict::drop},
        {"just below the connection caps", {4, 3, 2, TokenCheck::none, 19, 5}, Verdict::admit},
        {"the connection cap, validated", {0, 0, 0, TokenCheck::valid, 20, 0}, Verdict::drop},
        {"the connection cap, invalid token", {0, 0, 0, TokenCheck::invalid, 20, 0}, Verdict::drop},
        {"the address's connection cap, validated", {0, 0, 0, TokenCheck::valid, 7, 6}, Verdict::drop},
        {"the address's connection cap, above the threshold", {6, 0, 0, TokenCheck::none, 7, 6}, Verdict::drop},
    };
    for (const auto& c : cases) EXPECT_EQ(detail::judge_initial(limits, c.facts), c.verdict) << c.what;

    limits.retry_threshold = 0;
    EXPECT_EQ(detail::judge_initial(limits, {0, 0, 0, TokenCheck::none}), Verdict::retry);
}

TEST(AdmissionRules, ClosingConnectionAnswersEverRarer) {
    std::vector<std::uint64_t> answered;
    for (std::uint64_t received = 1; received <= 200; ++received) {
        if (detail::close_resend_due(received)) answered.push_back(received);
    }
    EXPECT_EQ(answered, (std::vector<std::uint64_t>{1, 2, 4, 8, 16, 32, 64, 128}));
}

ngtcp2_cid cid_of(std::uint8_t fill) {
    ngtcp2_cid cid{};
    cid.datalen = 18;
    std::fill_n(cid.data, cid.datalen, fill);
    return cid;
}

bool same_cid(const ngtcp2_cid& a, const ngtcp2_cid& b) {
    return a.datalen == b.datalen && std::equal(a.data, a.data + a.datalen, b.data);
}

TEST(RetryTokens, BindTheClientTheIdsTheSecretAndTheTime) {
    const detail::RetryTokens tokens(10s);
    const auto client = loopback(40000);
    const auto original_dcid = cid_of(0x11);
    const auto retry_scid = cid_of(0x22);
    const ngtcp2_tstamp issued = 1000 * NGTCP2_SECONDS;
    const auto token = tokens.issue(NGTCP2_PROTO_VER_V1, client, retry_scid, original_dcid, issued);
    ASSERT_FALSE(token.empty());

    auto good = tokens.check(token, NGTCP2_PROTO_VER_V1, client, retry_scid, issued + NGTCP2_SECONDS);
    EXPECT_EQ(good.check, TokenCheck::valid);
    EXPECT_TRUE(same_cid(good.original_dcid, original_dcid));

    auto altered = token;
    altered[altered.size() / 2] ^= 1;
    const auto truncated = std::vector<std::uint8_t>(token.begin(), token.begin() + 20);
    const detail::RetryTokens other_endpoint(10s);
    const auto foreign = other_endpoint.issue(NGTCP2_PROTO_VER_V1, client, retry_scid, original_dcid, issued);
    struct Case {
        const char* what;
        std::vector<std::uint8_t> token;
        boost::asio::ip::udp::endpoint client;
        ngtcp2_cid dcid;
        ngtcp2_tstamp at;
        TokenCheck expected;
    };
    const ngtcp2_tstamp soon = issued + NGTCP2_SECONDS;
    const Case cases[] = {
        {"an altered byte", altered, client, retry_scid, soon, TokenCheck::invalid},
        {"a truncated token", truncated, client, retry_scid, soon, TokenCheck::invalid},
        {"another port", token, loopback(40001), retry_scid, soon, TokenCheck::invalid},
        {"another address", token, loopback(40000, "127.0.0.2"), retry_scid, soon, TokenCheck::invalid},
        {"another destination ID", token, client, original_dcid, soon, TokenCheck::invalid},
        {"past its lifetime", token, client, retry_scid, issued + 10 * NGTCP2_SECONDS + NGTCP2_MILLISECONDS,
         TokenCheck::invalid},
        {"another endpoint's secret", foreign, client, retry_scid, soon, TokenCheck::invalid},
        {"no token", {}, client, retry_scid, soon, TokenCheck::none},
        {"a token that is no Retry token", {0x36, 1, 2, 3}, client, retry_scid, soon, TokenCheck::none},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(tokens.check(c.token, NGTCP2_PROTO_VER_V1, c.client, c.dcid, c.at).check, c.expected) << c.what;
    }
}

// The highest figures an endpoint showed while the sampler ran.
class StatsSampler {
public:
    explicit StatsSampler(const Endpoint& endpoint)
        : thread_([this, &endpoint] {
              while (!stop_) {
                  auto s = endpoint.stats();
                  connections_ = std::max<std::size_t>(connections_, s.connections);
                  handshaking_ = std::max<std::size_t>(handshaking_, s.handshaking);
                  queued_ = std::max<std::size_t>(queued_, s.queued);
                  std::this_thread::sleep_for(1ms);
              }
          }) {}
    ~StatsSampler() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    std::size_t connections() const { return connections_; }
    std::size_t handshaking() const { return handshaking_; }
    std::size_t queued() const { return queued_; }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::size_t> connections_{0};
    std::atomic<std::size_t> handshaking_{0};
    std::atomic<std::size_t> queued_{0};
    std::thread thread_;
};

class Admission : public ::testing::Test {
protected:
    Runtime rt;
};

TEST_F(Admission, ClientThroughRetryConnectsAndTransfers) {
    AdmissionLimits always_retry;
    always_retry.retry_threshold = 0;
    Pair pair(rt, {}, "norvale-test/1", always_retry);
    auto [client, server] = pair.connect(rt.context(), pair.client_config());
    rt.run(exchange(client, server));
    EXPECT_GE(pair.server->stats().retries_sent, 1u);
}

TEST_F(Admission, ForgedOrExpiredTokenIsRefusedWithoutAConnection) {
    AdmissionLimits limits;
    limits.retry_threshold = 0;
    limits.retry_token_lifetime = 100ms;
    Pair pair(rt, {}, "norvale-test/1", limits);
    struct Case {
        const char* what;
        // Spoils the token at [at, at + length) of a client Initial.
        std::function<void(std::vector<std::uint8_t>& datagram, std::size_t at, std::size_t length)> spoil;
    };
    const Case cases[] = {
        {"forged", [](auto& datagram, std::size_t at, std::size_t length) { datagram[at + length / 2] ^= 1; }},
        {"expired", [](auto&, std::size_t, std::size_t) { std::this_thread::sleep_for(250ms); }},
    };
    std::uint64_t refused_before = 0;
    for (const auto& c : cases) {
        Forwarder relay(
            pair.server->local_address(), "127.0.0.1", [&c](std::vector<std::uint8_t>& datagram, bool to_server) {
                ngtcp2_pkt_hd header;
                if (to_server && ngtcp2_accept(&header, datagram.data(), datagram.size()) == 0 &&
                    header.token.len > 0) {
                    c.spoil(datagram, static_cast<std::size_t>(header.token.base - datagram.data()), header.token.len);
                }
                return true;
            });
        auto result = rt.run(pair.client->connect(pair.client_config(), relay.address(), "norvale-test"));
        ASSERT_FALSE(result) << c.what;
        EXPECT_EQ(result.error().full_text(), "bağlantı hatası (kod 11)") << c.what;
        // The figures are published when the server's turn ends, which may
        // be after the client heard the refusal.
        EXPECT_TRUE(wait_until([&] { return pair.server->stats().refused > refused_before; })) << c.what;
        auto stats = pair.server->stats();
        EXPECT_EQ(stats.connections, 0u) << c.what;
        refused_before = stats.refused;
    }
}

// Ten thousand handshakes from flood sources that never answer (as with
// forged source addresses) against an endpoint that accepts slowly, with the
// default limits. The server holds at most max_handshakes + max_accept_queue
// connections (320, about 32 MiB); without admission it would hold one per
// flood handshake.
TEST_F(Admission, FloodOfHandshakesStaysBoundedAndAClientStillGetsIn) {
    const AdmissionLimits limits;
    Pair pair(rt);
    StatsSampler sampler(*pair.server);

    std::vector<std::unique_ptr<Forwarder>> sources;
    for (int i = 1; i <= 6; ++i) {
        sources.push_back(
            std::make_unique<Forwarder>(pair.server->local_address(), "127.0.1." + std::to_string(i),
                                        [](std::vector<std::uint8_t>&, bool to_server) { return to_server; }));
    }
    TransportSettings give_up_soon;
    give_up_soon.idle_timeout = 150ms;
    const auto flood_config = pair.client_config(give_up_soon);
    constexpr std::size_t flood_handshakes = 10000;
    constexpr std::size_t lanes_per_endpoint = 64;
    std::atomic<std::size_t> started{0};
    std::vector<Endpoint> flooders;
    for (int i = 0; i < 8; ++i) flooders.push_back(*Endpoint::create(loopback_socket(rt.context())));
    std::vector<std::future<void>> floods;
    for (std::size_t e = 0; e < flooders.size(); ++e) {
        for (std::size_t lane = 0; lane < lanes_per_endpoint; ++lane) {
            floods.push_back(asio::co_spawn(
                rt.context(),
                [&, e, lane]() -> asio::awaitable<void> {
                    while (started.fetch_add(1) < flood_handshakes) {
                        auto to = sources[(e + lane) % sources.size()]->address();
                        // Times out: nobody answers.
                        auto attempt = co_await flooders[e].connect(flood_config, to, "norvale-test");
                        EXPECT_FALSE(attempt);
                    }
                },
                asio::use_future));
        }
    }

    // Once the flood holds the threshold's worth of handshakes, every client
    // without a token is retried: the client below gets in through Retry.
    ASSERT_TRUE(wait_until([&] { return pair.server->stats().handshaking >= limits.retry_threshold; }));
    auto client = *Endpoint::create(loopback_socket(rt.context(), "127.0.0.2"));
    auto accepted = asio::co_spawn(
        rt.context(),
        [&]() -> asio::awaitable<Result<Connection>> {
            co_await sleep_for(200ms);
            co_return co_await pair.server->accept();
        },
        asio::use_future);
    auto connected = rt.run(client.connect(pair.client_config(), pair.server->local_address(), "norvale-test"));
    ASSERT_TRUE(connected) << connected.error().full_text();
    auto server_side = accepted.get();
    ASSERT_TRUE(server_side);
    rt.run(exchange(*connected, *server_side));
    EXPECT_LT(started.load(), flood_handshakes) << "the flood was over before the client connected";

    for (auto& flood : floods) ASSERT_EQ(flood.wait_for(30s), std::future_status::ready);
    sampler.stop();
    auto stats = pair.server->stats();
    EXPECT_GT(stats.retries_sent, 0u);
    EXPECT_LE(sampler.handshaking(), limits.max_handshakes);
    EXPECT_LE(sampler.connections(), limits.max_handshakes + limits.max_accept_queue);
    EXPECT_LE(stats.connections, limits.max_handshakes + limits.max_accept_queue);
}

// Clients that complete their handshakes against an endpoint that never
// accepts: the queue stops at its cap and one address keeps at most its
// share of handshakes; the rest are dropped or refused.
TEST_F(Admission, EndpointThatNeverAcceptsHoldsOnlyItsQueue) {
    AdmissionLimits limits;
    limits.max_accept_queue = 4;
    limits.max_handshakes_per_address = 2;
    Pair pair(rt, {}, "norvale-test/1", limits);
    StatsSampler sampler(*pair.server);
    TransportSettings give_up_soon;
    give_up_soon.idle_timeout = 1s;
    const auto config = pair.client_config(give_up_soon);
    // The client connections stay open: a closed one would leave the queue.
    std::vector<std::future<Result<Connection>>> attempts;
    for (int i = 0; i < 40; ++i) {
        attempts.push_back(asio::co_spawn(rt.context(),
                                          pair.client->connect(config, pair.server->local_address(), "norvale-test"),
                                          asio::use_future));
    }
    std::vector<Connection> connected;
    for (auto& attempt : attempts) {
        if (auto conn = attempt.get()) connected.push_back(std::move(*conn));
    }
    sampler.stop();
    auto stats = pair.server->stats();
    EXPECT_EQ(stats.queued, limits.max_accept_queue);
    EXPECT_LE(sampler.queued(), limits.max_accept_queue);
    EXPECT_LE(sampler.handshaking(), limits.max_handshakes_per_address);
    EXPECT_GT(stats.initials_dropped, 0u);
    EXPECT_GE(connected.size(), limits.max_accept_queue);
}

// An endpoint at its connection caps drops the Initials of one more client
// from a full address, and of any client once it holds all it may; the
// connections it has keep working, and another address still gets in below
// the total.
TEST_F(Admission, ConnectionCapsTurnAwayTheClientBeyondThemOnly) {
    AdmissionLimits limits;
    limits.max_connections = 3;
    limits.max_connections_per_address = 2;
    Pair pair(rt, {}, "norvale-test/1", limits);
    auto [first_client, first_server] = pair.connect(rt.context(), pair.client_config());
    auto [second_client, second_server] = pair.connect(rt.context(), pair.client_config());
    TransportSettings give_up_soon;
    give_up_soon.idle_timeout = 500ms;
    auto attempt_from = [&](std::string_view address) {
        auto endpoint = *Endpoint::create(loopback_socket(rt.context(), address));
        return rt.run(endpoint.connect(pair.client_config(give_up_soon), pair.server->local_address(), "norvale-test"));
    };

    EXPECT_FALSE(attempt_from("127.0.0.1")) << "a third client from one address";
    EXPECT_GT(pair.server->stats().initials_dropped, 0u);
    rt.run(exchange(first_client, first_server));

    auto accepted = asio::co_spawn(rt.context(), pair.server->accept(), asio::use_future);
    auto other = attempt_from("127.0.0.2");
    ASSERT_TRUE(other) << other.error().full_text();
    auto other_server = accepted.get();
    ASSERT_TRUE(other_server);
    rt.run(exchange(*other, *other_server));

    EXPECT_FALSE(attempt_from("127.0.0.3")) << "a client beyond the total";
    EXPECT_EQ(pair.server->stats().connections, limits.max_connections);
    rt.run(exchange(second_client, second_server));
}

TEST_F(Admission, ClosingConnectionAnswersAStreamOfPacketsWithFewCloses) {
    Pair pair(rt);
    std::mutex mutex;
    std::vector<std::uint8_t> client_packet;
    std::atomic<int> to_client{0};
    Forwarder relay(pair.server->local_address(), "127.0.0.1",
                    [&](std::vector<std::uint8_t>& datagram, bool to_server) {
                        // Short-header packets carry the server's connection ID.
                        if (to_server && !datagram.empty() && (datagram[0] & 0x80) == 0) {
                            std::lock_guard lock(mutex);
                            client_packet = datagram;
                        }
                        if (!to_server) ++to_client;
                        return true;
                    });
    auto accepted = asio::co_spawn(rt.context(), pair.server->accept(), asio::use_future);
    auto client = rt.run(pair.client->connect(pair.client_config(), relay.address(), "norvale-test"));
    ASSERT_TRUE(client);
    auto server = accepted.get();
    ASSERT_TRUE(server);
    rt.run(exchange(*client, *server));

    int before_close = to_client;
    server->close(0, "bitti");
    ASSERT_TRUE(wait_until([&] { return to_client > before_close; }));
    rt.run(client->closed());
    int after_close = to_client;
    {
        // The server's close lingers for three probe time-outs; the packets
        // all arrive well within them.
        int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        auto to = pair.server->local_address();
        std::lock_guard lock(mutex);
        for (int i = 0; i < 200; ++i) {
            ::sendto(fd, client_packet.data(), client_packet.size(), 0, to.data(), static_cast<socklen_t>(to.size()));
        }
        ::close(fd);
    }
    std::this_thread::sleep_for(50ms);
    int answers = to_client - after_close;
    EXPECT_GE(answers, 1);
    EXPECT_LE(answers, 8);
}

}  // namespace
}  // namespace norvale::quic::test
