#include "core/net/session_auth.hpp"

#include <sodium.h>

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/helpers.hpp"
#include "core/net/preauth_limits.hpp"
#include "core/net/tests/quic_harness.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "proto/metin.hpp"
#include "tests/support/run_coroutine.hpp"

namespace norvale::net {
namespace {

using namespace std::chrono_literals;
using namespace boost::asio::experimental::awaitable_operators;
using norvale::testing::run_coroutine;

constexpr std::string_view password = "gizli parola";
constexpr std::string_view viewer_name = "ofis-pc";
constexpr proto::SessionPerms asked{true, true, false, true, true, true, true, true};
constexpr proto::SessionPerms every_perm{true, true, true, true, true, true, true, true};

// How the test viewer behaves.
enum class Proof { none, valid, bad_signature, wrong_kind };
struct ViewerPlan {
    std::string typed_password{password};
    std::uint32_t protocol = proto::protocol_version;
    Proof proof = Proof::valid;
    std::optional<proto::Bytes> spake_message;  // replaces the real SPAKE2 message
    bool send_confirm = true;

    ViewerPlan& typed(std::string text) {
        typed_password = std::move(text);
        return *this;
    }
    ViewerPlan& speaks(std::uint32_t number) {
        protocol = number;
        return *this;
    }
    ViewerPlan& proves(Proof how) {
        proof = how;
        return *this;
    }
    ViewerPlan& sends_spake(proto::Bytes message) {
        spake_message = std::move(message);
        return *this;
    }
    ViewerPlan& never_confirms() {
        send_confirm = false;
        return *this;
    }
};

// How the test host behaves.
struct HostPlan {
    std::string password_key = config::password_key(password);
    bool only_known_devices = false;
    bool known = false;

    HostPlan& key(std::string text) {
        password_key = std::move(text);
        return *this;
    }
    HostPlan& only_known(bool viewer_known) {
        only_known_devices = true;
        known = viewer_known;
        return *this;
    }
};

struct HostOutcome {
    Result<void> result;
    ViewerIdentity identity;
    bool confirmed = false;  // an `Accepted` with a confirmation went out
};

HostAuthTimings fast_timings() {
    return {.proof_stream_wait = 300ms, .proof_frame_wait = 300ms, .confirm_wait = 300ms, .wrong_password_pause = 1ms};
}

quic::Task<Result<void>> send_proof_stream(quic::Connection& connection, std::uint8_t kind,
                                           const proto::DeviceProof& proof) {
    auto frame = proto::frame_message(proof);
    frame->insert(frame->begin(), kind);
    auto stream = co_await connection.open_uni();
    if (!stream) co_return std::unexpected(stream.error());
    if (auto written = co_await stream->write_all(*frame); !written) co_return written;
    co_return co_await stream->finish();
}

// The viewer's side of the exchange, up to `Accepted` (success) or `Denied`
// (its reason as the error).
quic::Task<Result<void>> drive_viewer(quic::Connection connection, ViewerPlan plan) {
    auto control = co_await connection.open_bi();
    if (!control) co_return std::unexpected(control.error());
    auto exporter = co_await tls_exporter(connection);
    if (!exporter) co_return std::unexpected(exporter.error());

    if (plan.protocol >= proto::protocol_permissions && plan.proof != Proof::none) {
        auto proof = make_device_proof(*exporter, std::string(viewer_name), asked);
        if (!proof) co_return fail("no device key");
        if (plan.proof == Proof::valid) {
            co_await send_device_proof(connection, *proof);
        } else {
            if (plan.proof == Proof::bad_signature) proof->signature = cihazlar::cihaz_imzala(proof->signature);
            const auto kind = static_cast<std::uint8_t>(
                plan.proof == Proof::wrong_kind ? proto::StreamKind::FileList : proto::StreamKind::DeviceProof);
            if (auto sent = co_await send_proof_stream(connection, kind, *proof); !sent) co_return sent;
        }
    }

    ViewerPasswordProof password_proof(plan.typed_password);
    proto::AuthStart auth = password_proof.auth_start();
    if (plan.spake_message) auth = proto::Spake{*plan.spake_message};
    const proto::viewer_msg::Hello hello{plan.protocol, std::string(viewer_name), proto::Platform::Linux, auth};
    if (auto sent = co_await proto::write_viewer_msg(control->send, hello); !sent) co_return sent;

    for (;;) {
        auto message = co_await proto::read_host_msg(control->recv);
        if (!message) co_return std::unexpected(message.error());
        if (const auto* reply = std::get_if<proto::host_msg::AuthReply>(&*message)) {
            auto confirm = password_proof.answer(*reply, *exporter);
            if (!confirm) co_return std::unexpected(confirm.error());
            if (!plan.send_confirm) continue;
            if (auto sent = co_await proto::write_viewer_msg(control->send, *confirm); !sent) co_return sent;
        } else if (const auto* accepted = std::get_if<proto::host_msg::Accepted>(&*message)) {
            co_return password_proof.check_accepted(*accepted, *exporter);
        } else if (const auto* denied = std::get_if<proto::host_msg::Denied>(&*message)) {
            co_return fail(denied->reason);
        }
    }
}

// The host's steps after the control stream is open: `Hello`, lockout,
// DeviceProof, password, known devices, `Accepted`.
quic::Task<HostOutcome> host_steps(quic::Connection connection, quic::BiStream& control,
                                   std::shared_ptr<AuthFailures> failures, HostPlan plan) {
    HostOutcome outcome{Result<void>{}, {}};
    auto first = co_await proto::read_frame(control.recv, max_hello_payload);
    if (!first) co_return HostOutcome{std::unexpected(first.error()), {}};
    auto message = proto::decode_viewer_msg(*first);
    const auto* hello = message ? std::get_if<proto::viewer_msg::Hello>(&*message) : nullptr;
    if (hello == nullptr) co_return HostOutcome{fail("Hello bekleniyordu"), {}};

    if (auto open = co_await host_refuse_if_locked(control.send, failures); !open) {
        co_return HostOutcome{std::unexpected(open.error()), {}};
    }
    auto exporter = co_await tls_exporter(connection);
    if (!exporter) co_return HostOutcome{std::unexpected(exporter.error()), {}};
    outcome.identity =
        co_await host_receive_device_proof(connection, hello->protocol, hello->viewer_name, *exporter, fast_timings());

    proto::host_msg::Accepted accepted;
    if (const auto* spake = std::get_if<proto::Spake>(&hello->auth)) {
        auto tag = co_await host_prove_password(control, failures, plan.password_key, spake->message, *exporter,
                                                hello->viewer_name, fast_timings());
        if (!tag) co_return HostOutcome{std::unexpected(tag.error()), outcome.identity};
        if (auto admitted = co_await host_refuse_unknown_device(control.send, plan.only_known_devices, plan.known,
                                                                hello->viewer_name);
            !admitted) {
            co_return HostOutcome{std::unexpected(admitted.error()), outcome.identity};
        }
        accepted.host_confirm = proto::Bytes(tag->begin(), tag->end());
        outcome.confirmed = true;
    }
    if (auto sent = co_await proto::write_host_msg(control.send, accepted); !sent) {
        co_return HostOutcome{std::unexpected(sent.error()), outcome.identity};
    }
    co_return outcome;
}

quic::Task<HostOutcome> drive_host(quic::Connection connection, std::shared_ptr<AuthFailures> failures, HostPlan plan) {
    auto control = co_await connection.accept_bi();
    if (!control) co_return HostOutcome{std::unexpected(control.error()), {}};
    HostOutcome outcome = co_await host_steps(connection, *control, failures, plan);
    // End the control stream and wait until the viewer leaves, so that what
    // was sent reaches it.
    (void)co_await control->send.finish();
    std::array<std::uint8_t, 1> rest{};
    (void)co_await control->recv.read(rest);
    co_return outcome;
}

// A party in the middle that terminates TLS towards each end and forwards
// every byte of the control stream and of the DeviceProof stream unchanged.
quic::Task<void> pump(quic::RecvStream& from, quic::SendStream& to) {
    std::array<std::uint8_t, 4096> buffer{};
    for (;;) {
        auto n = co_await from.read(buffer);
        if (!n || *n == 0) break;
        if (!co_await to.write_all(std::span(buffer.data(), *n))) break;
    }
    (void)co_await to.finish();
}

quic::Task<void> forward_control(quic::Connection viewer_side, quic::Connection host_side) {
    auto from_viewer = co_await viewer_side.accept_bi();
    if (!from_viewer) co_return;
    auto to_host = co_await host_side.open_bi();
    if (!to_host) co_return;
    auto upstream = pump(from_viewer->recv, to_host->send);
    auto downstream = pump(to_host->recv, from_viewer->send);
    co_await (std::move(upstream) && std::move(downstream));
}

quic::Task<void> forward_proof(quic::Connection viewer_side, quic::Connection host_side) {
    auto from_viewer = co_await viewer_side.accept_uni();
    if (!from_viewer) co_return;
    auto to_host = co_await host_side.open_uni();
    if (!to_host) co_return;
    co_await pump(*from_viewer, *to_host);
}

struct Exchange {
    Result<void> viewer;
    HostOutcome host;
};

class SessionAuthTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        std::string pattern = (std::filesystem::temp_directory_path() / "norvale-auth-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        home = pattern;
        ::setenv("NORVALE_HOME", home.c_str(), 1);
        ASSERT_FALSE(cihazlar::cihaz_acik_anahtari().empty());
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(home); }

    // One viewer connection to one host, each side driven to its end.
    Exchange exchange(ViewerPlan viewer = {}, HostPlan host = {}) {
        return run_coroutine([&]() -> quic::Task<Exchange> {
            auto started = co_await testing::start_host(home / "host");
            auto client = co_await testing::client_endpoint();
            if (!started || !client) co_return Exchange{fail("set-up"), {fail("set-up"), {}}};
            auto connecting = co_await testing::connect_to(*client, started->address);
            auto accepted = co_await started->endpoint.accept();
            if (!connecting || !accepted) co_return Exchange{fail("connect"), {fail("connect"), {}}};
            Exchange done = co_await both_ends(std::move(*connecting), std::move(*accepted), viewer, host);
            client->close(0, "");
            started->endpoint.close(0, "");
            co_return done;
        }());
    }

    // The viewer and the host driven at the same time.
    quic::Task<Exchange> both_ends(quic::Connection viewer, quic::Connection host, ViewerPlan viewer_plan,
                                   HostPlan host_plan) {
        auto viewer_side = drive_viewer(std::move(viewer), std::move(viewer_plan));
        auto host_side = drive_host(std::move(host), failures, std::move(host_plan));
        auto [v, h] = co_await (std::move(viewer_side) && std::move(host_side));
        co_return Exchange{std::move(v), std::move(h)};
    }

    // The viewer reaches the host only through a party in the middle.
    Exchange exchange_through_middle() {
        return run_coroutine([&]() -> quic::Task<Exchange> {
            auto host = co_await testing::start_host(home / "host");
            auto middle = co_await testing::start_host(home / "middle");
            auto viewer_endpoint = co_await testing::client_endpoint();
            if (!host || !middle || !viewer_endpoint) co_return Exchange{fail("set-up"), {fail("set-up"), {}}};
            auto viewer = co_await testing::connect_to(*viewer_endpoint, middle->address);
            auto viewer_side = co_await middle->endpoint.accept();
            auto host_side = co_await testing::connect_to(middle->endpoint, host->address);
            auto at_host = co_await host->endpoint.accept();
            if (!viewer || !viewer_side || !host_side || !at_host) {
                co_return Exchange{fail("connect"), {fail("connect"), {}}};
            }
            auto ends = both_ends(std::move(*viewer), std::move(*at_host), {}, {});
            auto control = forward_control(*viewer_side, *host_side);
            auto proof = forward_proof(*viewer_side, *host_side);
            auto forwarding = std::move(control) && std::move(proof);
            Exchange done = co_await (std::move(ends) && std::move(forwarding));
            viewer_endpoint->close(0, "");
            middle->endpoint.close(0, "");
            host->endpoint.close(0, "");
            co_return done;
        }());
    }

    static inline std::filesystem::path home;
    std::atomic<AuthClock::time_point> now{AuthClock::time_point{} + 1h};
    std::shared_ptr<AuthFailures> failures = std::make_shared<AuthFailures>([this] { return now.load(); });
};

std::string error_of(const Result<void>& result) { return result ? "" : result.error().full_text(); }

TEST_F(SessionAuthTest, SamePasswordIsAcceptedBothWays) {
    const Exchange done = exchange();
    EXPECT_TRUE(done.viewer.has_value()) << error_of(done.viewer);
    EXPECT_TRUE(done.host.result.has_value()) << error_of(done.host.result);
    EXPECT_TRUE(done.host.confirmed);
    EXPECT_FALSE(failures->lockout_active());
}

TEST_F(SessionAuthTest, WithoutPasswordHelloCarriesNoSpakeMessage) {
    for (std::string typed : {"", "   \t"}) {
        const Exchange done = exchange(ViewerPlan().typed(typed));
        EXPECT_TRUE(done.viewer.has_value()) << error_of(done.viewer);
        EXPECT_TRUE(done.host.result.has_value()) << error_of(done.host.result);
        EXPECT_FALSE(done.host.confirmed);
    }
}

TEST_F(SessionAuthTest, WrongPasswordIsRefusedAndCountedUntilTheHostLocks) {
    for (int attempt = 1; attempt <= 8; ++attempt) {
        const Exchange done = exchange(ViewerPlan().typed("yanlış"));
        EXPECT_EQ(error_of(done.viewer), "Parola hatalı") << attempt;
        EXPECT_EQ(error_of(done.host.result), "hatalı parola (ofis-pc)") << attempt;
        EXPECT_EQ(failures->lockout_active(), attempt == 8) << attempt;
        now = now.load() + 10s;
    }
    // Locked: the right password and no password alike are refused at Hello.
    for (std::string typed : {std::string(password), std::string()}) {
        const Exchange locked = exchange(ViewerPlan().typed(typed));
        EXPECT_EQ(error_of(locked.viewer), "Çok fazla hatalı deneme. 5 dakika sonra tekrar deneyin");
        EXPECT_EQ(error_of(locked.host.result), "kilitli");
    }
    // Open again once the first failure is 300 s old.
    now = now.load() + 300s - 80s;
    const Exchange open = exchange();
    EXPECT_TRUE(open.viewer.has_value()) << error_of(open.viewer);
}

TEST_F(SessionAuthTest, PartyInTheMiddleForwardingEveryMessageIsRefused) {
    const Exchange done = exchange_through_middle();
    EXPECT_EQ(error_of(done.viewer), "Parola hatalı");
    EXPECT_EQ(error_of(done.host.result), "hatalı parola (ofis-pc)");
    // The device proof was signed over the other TLS session as well.
    EXPECT_EQ(done.host.identity.fingerprint, "");
}

TEST_F(SessionAuthTest, PermanentPasswordKeyOnTheHostRejectsAnyOtherPassword) {
    const Exchange done = exchange({}, HostPlan().key(config::password_key("kalıcı parola")));
    EXPECT_EQ(error_of(done.host.result), "hatalı parola (ofis-pc)");
}

TEST_F(SessionAuthTest, MalformedSpakeMessagesEndTheExchangeWithoutCounting) {
    struct Case {
        proto::Bytes message;
        std::string_view text;
    };
    proto::Bytes bad_side(33, 0x42);
    proto::Bytes not_a_point(33, 0xff);
    not_a_point[0] = 0x53;
    for (const Case& c :
         {Case{proto::Bytes(32, 0x53), "SPAKE2 hatası: WrongLength"}, Case{bad_side, "SPAKE2 hatası: BadSide"},
          Case{not_a_point, "SPAKE2 hatası: CorruptMessage"}}) {
        const Exchange done = exchange(ViewerPlan().sends_spake(c.message));
        EXPECT_EQ(error_of(done.host.result), c.text);
        EXPECT_FALSE(done.viewer.has_value());
    }
    EXPECT_FALSE(failures->lockout_active());
}

TEST_F(SessionAuthTest, MissingAuthConfirmEndsAfterTheBoundedWaitWithoutCounting) {
    const Exchange done = exchange(ViewerPlan().never_confirms());
    EXPECT_EQ(error_of(done.host.result), "AuthConfirm bekleniyordu");
    EXPECT_FALSE(failures->lockout_active());
}

TEST_F(SessionAuthTest, UnknownDeviceIsRefusedWhenOnlyKnownDevicesMayConnect) {
    const Exchange refused = exchange({}, HostPlan().only_known(false));
    EXPECT_EQ(error_of(refused.viewer), "Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir");
    EXPECT_EQ(error_of(refused.host.result), "bilinmeyen cihaz (ofis-pc)");
    const Exchange admitted = exchange({}, HostPlan().only_known(true));
    EXPECT_TRUE(admitted.viewer.has_value()) << error_of(admitted.viewer);
}

TEST_F(SessionAuthTest, DeviceProofNamesTheViewerOnlyWhenItsSignatureHolds) {
    std::array<std::uint8_t, 32> digest{};
    const auto key = cihazlar::cihaz_acik_anahtari();
    crypto_hash_sha256(digest.data(), key.data(), key.size());
    const std::string fingerprint = proto::kisa_parmak_izi(digest);

    const Exchange valid = exchange(ViewerPlan().proves(Proof::valid));
    EXPECT_EQ(valid.host.identity.fingerprint, fingerprint);
    EXPECT_EQ(valid.host.identity.name, viewer_name);
    EXPECT_EQ(valid.host.identity.requested, asked);

    struct Case {
        ViewerPlan plan;
        std::string_view name;
    };
    for (const Case& c : {Case{ViewerPlan().proves(Proof::bad_signature), "bad signature"},
                          Case{ViewerPlan().proves(Proof::wrong_kind), "wrong first byte"},
                          Case{ViewerPlan().proves(Proof::none), "no proof (waits, then goes on)"},
                          Case{ViewerPlan().speaks(3), "protocol 3"}}) {
        const Exchange done = exchange(c.plan);
        EXPECT_TRUE(done.host.result.has_value()) << c.name << ": " << error_of(done.host.result);
        EXPECT_EQ(done.host.identity.fingerprint, "") << c.name;
        EXPECT_EQ(done.host.identity.name, viewer_name) << c.name;
        EXPECT_EQ(done.host.identity.requested, every_perm) << c.name;
    }
}

// A host step may be started as a task of its own after its caller's values
// are gone: it runs on its own copies of them.
TEST(HostStepTest, OwnsWhatItIsGiven) {
    const std::string name(40, 'a');  // long enough to live on the heap
    quic::Task<ViewerIdentity> step = [&] {
        std::string gone = name;
        return host_receive_device_proof(quic::Connection{}, proto::protocol_permissions - 1, gone, {}, {});
    }();
    const std::string reuse(40, 'b');  // likely takes the freed block
    EXPECT_EQ(norvale::testing::run_coroutine(std::move(step)).name, name);
}

}  // namespace
}  // namespace norvale::net
