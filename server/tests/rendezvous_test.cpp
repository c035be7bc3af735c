// The rendezvous rules on their own, with the clock in the test's hand: the
// caps on introductions, what the relay learns of an introduction, what is
// passed on between its parties, and the look-ups' rate.
#include "server/rendezvous.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/net/candidates.hpp"

namespace norvale::server {
namespace {

namespace cm = proto::client_msg;
namespace sm = proto::server_msg;
using namespace std::chrono_literals;
using Address = boost::asio::ip::address;
using Pushed = rt::mpsc::Receiver<proto::ServerMsg>;

Address ip(const char* text) { return boost::asio::ip::make_address(text); }

proto::SocketAddress candidate(const char* address, std::uint16_t port) {
    return net::to_socket_address({ip(address), port});
}

RendezvousOptions options_with(Limits limits) {
    RendezvousOptions options;
    options.limits = limits;
    options.quic_port = 24316;
    options.relay_port = 24317;
    return options;
}

// The next message pushed to a client, or nothing.
std::optional<proto::ServerMsg> next(Pushed& pushed) {
    auto message = pushed.try_recv();
    if (!message) return std::nullopt;
    return std::move(*message);
}

template <class T>
T next_as(Pushed& pushed) {
    auto message = next(pushed);
    if (!message || !std::holds_alternative<T>(*message)) {
        ADD_FAILURE() << "another message, or none";
        return {};
    }
    return std::get<T>(std::move(*message));
}

struct Fixture {
    explicit Fixture(Limits limits = {})
        : relay(limits, own_sockets(options_with(limits))), rendezvous(options_with(limits), relay) {}

    struct Host {
        HostIdentity identity;
        Pushed pushed;
    };
    Host host(std::string id, const Address& source) {
        auto [mailbox, outbox] = open_mailbox(mailbox_capacity, [] {});
        auto registering = rendezvous.register_host({id, "secret-" + id, std::nullopt, "Ofis", "Windows", 6}, source,
                                                    std::move(mailbox), start);
        EXPECT_TRUE(registering.host) << id;
        return {registering.host.value_or(HostIdentity{}), std::move(outbox)};
    }

    struct Viewer {
        Rendezvous::Connecting connecting;
        Pushed pushed;
    };
    Viewer connect(std::string target, const Address& source, std::string name = "Ayşe", Clock::duration at = {}) {
        auto [mailbox, outbox] = open_mailbox(mailbox_capacity, [] {});
        auto connecting = rendezvous.connect({std::move(target), std::nullopt, std::move(name), 6}, source,
                                             std::move(mailbox), start + at);
        return {std::move(connecting), std::move(outbox)};
    }

    // A host registered as 123456789 from `host_at`, a viewer from
    // `viewer_at` introduced to it, and the request the host was pushed.
    struct Introduction {
        Host host;
        Viewer viewer;
        std::uint64_t session = 0;
        sm::IncomingRequest request;
    };
    Introduction introduce(const Address& host_at, const Address& viewer_at, std::string viewer_name = "Ayşe") {
        auto registered = host("123456789", host_at);
        auto introduced = connect("123456789", viewer_at, std::move(viewer_name));
        EXPECT_TRUE(introduced.connecting.session);
        const std::uint64_t session = introduced.connecting.session.value_or(0);
        auto request = next_as<sm::IncomingRequest>(registered.pushed);
        return {std::move(registered), std::move(introduced), session, std::move(request)};
    }

    RelayTable relay;
    Rendezvous rendezvous;
    Clock::time_point start{};
};

TEST(Rendezvous, OpenIntroductionsAreCappedPerDeviceAndPerViewerAddress) {
    Fixture f({.introductions_per_second = 100, .introductions_per_target = 2, .introductions_per_address = 2});
    auto first_host = f.host("100000000", ip("203.0.113.7"));
    auto second_host = f.host("200000000", ip("203.0.113.8"));
    auto third_host = f.host("300000000", ip("203.0.113.9"));
    struct Step {
        const char* target;
        const char* viewer;
        std::string_view refusal;  // empty: accepted
    };
    const auto run = [&](const std::vector<Step>& steps, Clock::duration at) {
        std::vector<std::uint64_t> sessions;
        for (const auto& step : steps) {
            const auto viewer = f.connect(step.target, ip(step.viewer), "Ayşe", at);
            if (step.refusal.empty()) {
                EXPECT_TRUE(viewer.connecting.session) << step.target << " from " << step.viewer;
                sessions.push_back(viewer.connecting.session.value_or(0));
            } else {
                const auto* refused = std::get_if<sm::ConnectFailed>(&viewer.connecting.reply);
                EXPECT_EQ(refused != nullptr ? refused->text : "", step.refusal)
                    << step.target << " from " << step.viewer;
            }
        }
        return sessions;
    };
    const auto opened = run({{"100000000", "198.51.100.1", ""},
                             {"100000000", "198.51.100.2", ""},
                             {"100000000", "198.51.100.3", target_busy_text},
                             {"200000000", "198.51.100.1", ""},
                             {"300000000", "198.51.100.1", address_busy_text},
                             // A refused one holds nothing.
                             {"300000000", "198.51.100.3", ""}},
                            0s);
    // A viewer that goes frees its places.
    f.rendezvous.viewer_gone(opened.front());
    (void)run({{"100000000", "198.51.100.3", ""},
               {"300000000", "198.51.100.1", ""},
               {"100000000", "198.51.100.4", target_busy_text}},
              1s);
    // So does the end of an introduction's life, while the host stays.
    f.rendezvous.from_host(first_host.identity, cm::KeepAlive{}, f.start + 59s);
    (void)f.rendezvous.expire(f.start + 62s);
    (void)run({{"100000000", "198.51.100.4", ""}, {"100000000", "198.51.100.5", ""}}, 62s);
}

TEST(Rendezvous, TheRelayRegistersEachSideOnlyFromItsPartysAddress) {
    Fixture f;
    const auto host_at = ip("203.0.113.7");
    const auto viewer_at = ip("198.51.100.1");
    const auto session = f.introduce(host_at, viewer_at).session;
    EXPECT_EQ(f.relay.register_probe({0, session}, {viewer_at, 5000}, f.start).error(), ProbeRefusal::foreign_address);
    EXPECT_EQ(f.relay.register_probe({1, session}, {host_at, 5000}, f.start).error(), ProbeRefusal::foreign_address);
    EXPECT_TRUE(f.relay.register_probe({0, session}, {host_at, 5000}, f.start));
    EXPECT_TRUE(f.relay.register_probe({1, session}, {viewer_at, 6000}, f.start));
}

TEST(Rendezvous, LoopbackCandidatesPassOnlyFromASideOnLoopback) {
    Fixture f;
    auto [host, viewer, session, request] = f.introduce(ip("127.0.0.1"), ip("198.51.100.1"));

    f.rendezvous.from_host(
        host.identity,
        cm::Candidates{session,
                       {candidate("127.0.0.1", 4000), candidate("192.168.1.5", 4000), candidate("127.0.0.1", 24317)}},
        f.start);
    EXPECT_EQ(next_as<sm::PeerCandidates>(viewer.pushed).addresses,
              (std::vector{candidate("127.0.0.1", 4000), candidate("192.168.1.5", 4000)}));

    f.rendezvous.from_viewer(session,
                             cm::Candidates{session, {candidate("127.0.0.1", 4000), candidate("10.0.0.6", 4000)}});
    EXPECT_EQ(next_as<sm::PeerCandidates>(host.pushed).addresses, std::vector{candidate("10.0.0.6", 4000)});
}

// A side that keeps sending candidate lists into its introduction gets only
// a few passed on, so it cannot fill the other side's mailbox and have that
// client closed for falling behind.
TEST(Rendezvous, EachSidePassesOnOnlyAFewCandidateListsPerIntroduction) {
    Fixture f;
    auto [host, viewer, session, request] = f.introduce(ip("203.0.113.7"), ip("198.51.100.1"));

    const cm::Candidates list{session, {candidate("198.51.100.1", 4000)}};
    for (std::size_t i = 0; i < 2 * mailbox_capacity; ++i) {
        f.rendezvous.from_viewer(session, list);
        f.rendezvous.from_host(host.identity, cm::Candidates{session, {candidate("203.0.113.7", 4000)}}, f.start);
    }
    for (auto* pushed : {&host.pushed, &viewer.pushed}) {
        std::size_t lists = 0;
        while (auto message = next(*pushed)) lists += std::holds_alternative<sm::PeerCandidates>(*message) ? 1 : 0;
        EXPECT_EQ(lists, candidate_lists_per_side);
    }
}

TEST(Rendezvous, PeerTextsArePassedOnCutAtACharacterBoundaryAndABadIdIsNotEchoed) {
    Fixture f;
    std::string long_name = "a";
    for (int i = 0; i < 100; ++i) long_name += "ş";  // 201 bytes; byte 128 falls inside a letter
    auto [host, viewer, session, request] = f.introduce(ip("203.0.113.7"), ip("198.51.100.1"), long_name);
    EXPECT_EQ(request.viewer_name, long_name.substr(0, 127));

    std::string long_error;
    for (int i = 0; i < 1000; ++i) long_error += "ğ";
    f.rendezvous.from_host(host.identity, cm::IncomingFailed{request.session, "x" + long_error}, f.start);
    EXPECT_EQ(next_as<sm::ConnectFailed>(viewer.pushed).text,
              std::string(host_failed_text) + ": x" + long_error.substr(0, 254));

    for (const std::string& target : {std::string("12a"), std::string(1 << 20, '7')}) {
        const auto refused = f.connect(target, ip("198.51.100.1"));
        ASSERT_TRUE(std::holds_alternative<sm::ConnectFailed>(refused.connecting.reply));
        EXPECT_EQ(std::get<sm::ConnectFailed>(refused.connecting.reply).text, bad_id_text);
    }
}

TEST(Rendezvous, OnlineQueriesAreLimitedInIdsPerSecondAndAddress) {
    Fixture f({.online_ids_per_second = 5});
    auto host = f.host("123456789", ip("203.0.113.7"));
    struct Query {
        Clock::duration at;
        const char* source;
        std::size_t ids;  // the host's ID last
        bool answered;
        bool host_listed;
    };
    const std::vector<Query> queries = {
        {0ms, "198.51.100.1", 3, true, true},
        {100ms, "198.51.100.1", 3, false, false},
        {200ms, "198.51.100.1", 2, true, true},  // a refused query used up nothing
        {300ms, "198.51.100.2", 5, true, true},  // another address counts apart
        {1000ms, "198.51.100.1", 5, true, true},
        {2000ms, "198.51.100.1", 6, true, false},  // more than a second's worth: the rest is not looked up
    };
    for (const auto& q : queries) {
        cm::OnlineQuery query;
        for (std::size_t i = 1; i < q.ids; ++i) query.cihazlar.push_back(std::to_string(i));
        query.cihazlar.push_back("123456789");
        const auto answer = f.rendezvous.answer(query, ip(q.source), f.start + q.at);
        const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(q.at).count();
        if (!q.answered) {
            ASSERT_TRUE(std::holds_alternative<sm::ServerError>(answer)) << at;
            EXPECT_EQ(std::get<sm::ServerError>(answer).text, too_many_lookups_text) << at;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<sm::OnlineList>(answer)) << at;
        EXPECT_EQ(std::get<sm::OnlineList>(answer).cevrimici.size(), q.host_listed ? 1u : 0u) << at;
    }
}

}  // namespace
}  // namespace norvale::server
