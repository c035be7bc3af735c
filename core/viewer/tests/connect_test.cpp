// The viewer's road to the host and its authentication over real QUIC on
// 127.0.0.1: against the real host service, and against a scripted host for
// the answers a real host never gives. Known devices live in a temporary
// data directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/cihazlar/bilinen.hpp"
#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/settings_file.hpp"
#include "core/gunluk/gunluk.hpp"
#include "core/net/host_cert.hpp"
#include "core/net/resolve.hpp"
#include "core/net/socket.hpp"
#include "core/net/transport.hpp"
#include "core/viewer/authenticate.hpp"
#include "core/viewer/route.hpp"
#include "core/viewer/tests/encoded_pictures.hpp"
#include "core/viewer/viewer.hpp"
#include "proto/codec.hpp"
#include "proto/wire_texts.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/scripted_host.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::viewer {
namespace {

using namespace std::chrono_literals;
using cihazlar::CihazRolu;
using testing::HostConfirmation;
using testing::HostScript;
using testing::ScriptedHost;
namespace step = testing::host_step;

constexpr std::string_view impostor_text = "Host kimliği doğrulanamadı (olası ortadaki adam saldırısı)";
constexpr std::string_view key_changed_text =
    "DİKKAT: Bu kimlik daha önce başka bir cihaz anahtarıyla görüldü. Bağlantı engellendi.";
constexpr std::string_view version_refusal = proto::version_refusal_text;

// What one connection attempt came to.
struct Attempt {
    std::optional<std::string> error;  // the full text
    AcceptedHost host;
    std::string fingerprint;
    std::string support_label;
    std::vector<ViewerEvent> events;
    std::optional<ConnectStage> stage = std::nullopt;  // the error's
};

template <class E>
std::vector<E> events_of(const Attempt& attempt) {
    std::vector<E> found;
    for (const auto& event : attempt.events) {
        if (const auto* wanted = std::get_if<E>(&event)) found.push_back(*wanted);
    }
    return found;
}

std::vector<std::string> statuses(const Attempt& attempt) {
    std::vector<std::string> texts;
    for (const auto& status : events_of<viewer_event::Status>(attempt)) texts.push_back(status.text);
    return texts;
}

class ConnectTest : public host::testing::HostTest {
protected:
    void TearDown() override {
        scripted_.reset();
        HostTest::TearDown();
    }

    // The runtime of the host, or one of the test's own when no host runs.
    rt::Runtime& runtime() {
        if (!host_runtime)
            host_runtime =
                std::make_unique<rt::Runtime>(rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
        return *host_runtime;
    }

    void start_scripted(std::vector<HostScript> scripts) {
        ASSERT_TRUE(log::open_file(temp_root / "norvale.log", 1 << 20).has_value());
        auto started = runtime().block_on(ScriptedHost::start(temp_root / "scripted", std::move(scripts)));
        ASSERT_TRUE(started.has_value()) << started.error().full_text();
        scripted_ = std::move(*started);
    }

    static std::string at(std::uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

    Attempt connect(const std::string& typed, ViewerOptions options = {},
                    std::uint32_t protocol = proto::protocol_version) {
        auto [events, received] = rt::mpsc::unbounded<ViewerEvent>();
        EventSink sink{std::move(events), [] {}};
        auto outcome = runtime().block_on(route_and_authenticate(
            home_dir, settings_of_viewer(), config::parse_target(typed), std::move(options), sink, protocol));
        Attempt attempt;
        if (outcome) {
            attempt = std::move(*outcome);
        } else {
            attempt.error = outcome.error().full_text();
            attempt.stage = outcome.error().kind<ConnectStage>();
        }
        while (auto event = received.try_recv()) attempt.events.push_back(std::move(*event));
        return attempt;
    }

    static config::Config settings_of_viewer() {
        config::Config settings;
        settings.display_name = "test-izleyici";
        return settings;
    }

    static quic::Task<Result<Attempt>> route_and_authenticate(config::DataDir home, config::Config settings,
                                                              config::ConnectTarget target, ViewerOptions options,
                                                              EventSink sink, std::uint32_t protocol) {
        auto finding = find_route(settings, target, sink, nullptr);
        auto route = co_await std::move(finding);
        if (!route) co_return std::unexpected(route.error());
        quic::Connection connection = route->connection;
        auto authenticating =
            authenticate(std::move(*route), std::move(home), settings, target, options, sink, protocol);
        auto accepted = co_await std::move(authenticating);
        if (!accepted) co_return std::unexpected(accepted.error());
        connection.close(0, "bye");
        co_return Attempt{std::nullopt, accepted->host, accepted->fingerprint, accepted->support_label, {}};
    }

    std::vector<cihazlar::BilinenCihaz> known_hosts() const {
        std::vector<cihazlar::BilinenCihaz> hosts;
        for (auto& device : cihazlar::bilinen_cihazlari_yukle(home_dir)) {
            if (device.rol == CihazRolu::Host) hosts.push_back(std::move(device));
        }
        return hosts;
    }
    std::string known_devices_file() const { return slurp(cihazlar::bilinen_cihazlar_yolu(home_dir)); }
    // Another host met before, so that the file exists when a test compares it.
    void remember_other_host() const {
        cihazlar::cihazi_hatirla(home_dir, CihazRolu::Host, "10.0.0.9", "1111-2222-3333-4444", "başka");
    }

    // Every event of a session started with start_viewer from `home`, until
    // its last sender is gone; `then` runs on each, and may send commands.
    template <class Then>
    std::vector<ViewerEvent> run_viewer_from(const config::DataDir& home, const std::string& typed,
                                             ViewerOptions options, Then then) {
        ViewerHandle handle = start_viewer(runtime().executor(), home, settings_of_viewer(),
                                           config::parse_target(typed), std::move(options), [] {});
        std::vector<ViewerEvent> events;
        for (;;) {
            auto event = handle.events.recv_for(10s);
            if (!event) {
                EXPECT_EQ(event.error(), rt::RecvError::closed) << "the session did not end in time";
                return events;
            }
            then(handle, *event);
            events.push_back(std::move(*event));
        }
    }
    // The same from the host's own data directory.
    template <class Then>
    std::vector<ViewerEvent> run_viewer(const std::string& typed, ViewerOptions options, Then then) {
        return run_viewer_from(home_dir, typed, std::move(options), std::move(then));
    }
    std::vector<ViewerEvent> run_viewer(const std::string& typed, ViewerOptions options = {}) {
        return run_viewer(typed, std::move(options), [](ViewerHandle&, const ViewerEvent&) {});
    }

    static std::vector<std::string> ended_texts(const std::vector<ViewerEvent>& events) {
        std::vector<std::string> texts;
        for (const auto& event : events) {
            if (const auto* ended = std::get_if<viewer_event::Ended>(&event)) texts.push_back(ended->text);
        }
        return texts;
    }
    static std::vector<std::optional<ConnectStage>> ended_stages(const std::vector<ViewerEvent>& events) {
        std::vector<std::optional<ConnectStage>> stages;
        for (const auto& event : events) {
            if (const auto* ended = std::get_if<viewer_event::Ended>(&event)) stages.push_back(ended->stopped_at);
        }
        return stages;
    }

    std::shared_ptr<ScriptedHost> scripted_;
};

TEST_F(ConnectTest, PasswordSessionWithTheRealHost) {
    start();
    const std::string target = at(side_door_port);
    const std::string label = "doğrudan IP (" + target + ")";
    ViewerOptions options;
    options.password = control().one_time_password();

    const Attempt first = connect(target, options);
    ASSERT_FALSE(first.error) << *first.error;
    EXPECT_EQ(statuses(first),
              (std::vector<std::string>{target + " adresine bağlanılıyor…", "Kimlik doğrulanıyor… (" + label + ")"}));
    std::vector<ConnectStage> stages;
    for (const auto& status : events_of<viewer_event::Status>(first)) stages.push_back(status.stage);
    EXPECT_EQ(stages, (std::vector<ConnectStage>{ConnectStage::resolve, ConnectStage::key_check}));
    const auto identities = events_of<viewer_event::DeviceIdentity>(first);
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_FALSE(identities[0].known);
    EXPECT_EQ(identities[0].fingerprint, first.fingerprint);
    const auto connected = events_of<viewer_event::Connected>(first);
    ASSERT_EQ(connected.size(), 1u);
    EXPECT_EQ(connected[0].route, label);
    EXPECT_EQ(connected[0].host.name, "test-host");
    EXPECT_EQ(connected[0].host.os, proto::Platform::Linux);
    EXPECT_EQ(first.host, connected[0].host);
    EXPECT_EQ(wait_event<host::host_event::SessionStarted>().viewer_name, "test-izleyici");

    const auto hosts = known_hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].hedef, target);
    EXPECT_EQ(hosts[0].fp, first.fingerprint);

    // Met again: known, by the name it was stored under.
    const Attempt again = connect(target, options);
    ASSERT_FALSE(again.error) << *again.error;
    const auto known = events_of<viewer_event::DeviceIdentity>(again);
    ASSERT_EQ(known.size(), 1u);
    EXPECT_TRUE(known[0].known);
    EXPECT_EQ(known[0].name, target);
    EXPECT_EQ(known_hosts().size(), 1u);
}

// A host and a viewer in one process, each with a data directory of its
// own: every file either writes lands in its own folder, and each knows the
// other by the key the other's folder holds.
TEST_F(ConnectTest, AHostAndAViewerInOneProcessKeepToTheirOwnFolders) {
    start();
    const config::DataDir viewer_home(temp_root / "izleyici");
    ViewerOptions options;
    options.password = control().one_time_password();
    Attempt session;
    session.events =
        run_viewer_from(viewer_home, at(side_door_port), options, [](ViewerHandle& handle, const ViewerEvent& event) {
            if (!std::holds_alternative<viewer_event::Connected>(event)) return;
            send_viewer_command(handle.commands, viewer_command::Disconnect{});
        });
    ASSERT_EQ(events_of<viewer_event::Connected>(session).size(), 1u);
    const auto identity = events_of<viewer_event::DeviceIdentity>(session);
    ASSERT_EQ(identity.size(), 1u);
    config::Config changed = settings_publisher->current();
    changed.display_name = "yeni-ad";
    control().save_settings(changed);

    const auto hosts = cihazlar::bilinen_cihazlari_yukle(viewer_home);
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].rol, CihazRolu::Host);
    EXPECT_EQ(hosts[0].fp, identity[0].fingerprint);
    const std::string viewer_key = cihazlar::CihazKimligi(viewer_home).parmak_izi();
    ASSERT_FALSE(viewer_key.empty());
    const auto viewers = cihazlar::bilinen_cihazlari_yukle(home_dir);
    ASSERT_EQ(viewers.size(), 1u);
    EXPECT_EQ(viewers[0].rol, CihazRolu::Viewer);
    EXPECT_EQ(viewers[0].fp, viewer_key);

    ASSERT_TRUE(norvale::testing::eventually([&] { return gunluk::gunlugu_yukle(home_dir).size() == 1; }));
    EXPECT_EQ(gunluk::gunlugu_yukle(home_dir).front().rol, "host");
    EXPECT_EQ(gunluk::gunlugu_yukle(home_dir).front().fp, viewer_key);
    const auto viewer_log = gunluk::gunlugu_yukle(viewer_home);
    ASSERT_EQ(viewer_log.size(), 1u);
    EXPECT_EQ(viewer_log[0].rol, "izleyici");
    EXPECT_EQ(viewer_log[0].fp, identity[0].fingerprint);

    EXPECT_EQ(config::config_from_json(slurp(config::config_path(home_dir)))->display_name, "yeni-ad");
    for (const std::string_view only_the_hosts : {"config.json", "host.crt.der", "host.key.der"}) {
        EXPECT_TRUE(std::filesystem::exists(home_dir / only_the_hosts)) << only_the_hosts;
        EXPECT_FALSE(std::filesystem::exists(viewer_home / only_the_hosts)) << only_the_hosts;
    }
    EXPECT_FALSE(std::filesystem::exists(home_dir / "device.key")) << "the host proves itself by its certificate";
}

TEST_F(ConnectTest, RefusedSessionsLeaveKnownDevicesAlone) {
    start([](config::Config& c) { c.allow_approval = false; });
    remember_other_host();
    const std::string before = known_devices_file();

    ViewerOptions wrong;
    wrong.password = "yanlış-parola";
    const Attempt wrong_password = connect(at(side_door_port), wrong);
    EXPECT_EQ(wrong_password.error, "Parola hatalı");
    EXPECT_EQ(wrong_password.stage, ConnectStage::spake2);
    // A password of blanks is none, which this host does not take.
    ViewerOptions blank;
    blank.password = "   ";
    const Attempt no_password = connect(at(side_door_port), blank);
    EXPECT_EQ(no_password.error, "Bu cihaza yalnızca parola ile bağlanılabilir");
    EXPECT_EQ(no_password.stage, ConnectStage::spake2);
    EXPECT_EQ(known_devices_file(), before);
}

TEST_F(ConnectTest, ChangedHostKeyIsRefusedUntilTrusted) {
    start();
    const std::string target = at(side_door_port);
    cihazlar::cihazi_hatirla(home_dir, CihazRolu::Host, target, "0000-0000-0000-0000", "eski host");
    const std::string before = known_devices_file();
    ViewerOptions options;
    options.password = control().one_time_password();

    const Attempt refused = connect(target, options);
    EXPECT_EQ(refused.error, key_changed_text);
    EXPECT_EQ(refused.stage, ConnectStage::key_check);
    const auto changed = events_of<viewer_event::DeviceKeyChanged>(refused);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_FALSE(changed[0].fingerprint.empty());
    EXPECT_EQ(changed[0].stored_fingerprint, "0000-0000-0000-0000");
    EXPECT_EQ(changed[0].stored_name, "eski host");
    EXPECT_TRUE(events_of<viewer_event::DeviceIdentity>(refused).empty());
    EXPECT_TRUE(log_shows("cihaz anahtari degisti"));
    EXPECT_EQ(known_devices_file(), before);

    // Only the key the user was shown is trusted, not any later one.
    options.trusted_fingerprint = "1111-1111-1111-1111";
    EXPECT_EQ(connect(target, options).error, key_changed_text);
    EXPECT_EQ(known_devices_file(), before);
    options.trusted_fingerprint = changed[0].fingerprint;
    const Attempt trusted = connect(target, options);
    ASSERT_FALSE(trusted.error) << *trusted.error;
    const auto identities = events_of<viewer_event::DeviceIdentity>(trusted);
    ASSERT_EQ(identities.size(), 1u);
    EXPECT_FALSE(identities[0].known);
    EXPECT_EQ(identities[0].fingerprint, changed[0].fingerprint);
    const auto hosts = known_hosts();
    ASSERT_EQ(hosts.size(), 1u);
    EXPECT_EQ(hosts[0].fp, changed[0].fingerprint);
    EXPECT_EQ(hosts[0].ad, "eski host");
}

TEST(ChangedKey, TheBlanketSwitchOrExactlyTheTrustedFingerprintLetsAChangedKeyGoOn) {
    ViewerOptions options;
    EXPECT_FALSE(accepts_changed_key(options, "AB"));
    options.trusted_fingerprint = "AB";
    EXPECT_TRUE(accepts_changed_key(options, "AB"));
    EXPECT_FALSE(accepts_changed_key(options, "AC"));
    options.accept_changed_key = true;
    EXPECT_TRUE(accepts_changed_key(options, "AC"));
}

TEST_F(ConnectTest, HostAnswersAreJudged) {
    const std::string password = "gizli-parola";
    struct Case {
        std::string name;
        std::optional<std::string> viewer_password;
        std::vector<testing::HostStep> steps;
        std::optional<std::string_view> error;             // none: connected
        std::optional<ConnectStage> stage = std::nullopt;  // where it stopped
    };
    const proto::HostMsg notice = proto::host_msg::Notice{"erken"};
    const proto::HostMsg size = proto::host_msg::StreamSize{640, 480, 0};
    const std::string denied_text = "Uzak kullanıcı bağlantıyı reddetti";
    const std::vector<Case> cases{
        {"confirmation missing",
         password,
         {step::AuthReply{}, step::Accept{HostConfirmation::absent}},
         impostor_text,
         ConnectStage::spake2},
        {"confirmation wrong",
         password,
         {step::AuthReply{}, step::Accept{HostConfirmation::wrong}},
         impostor_text,
         ConnectStage::spake2},
        {"accepted without the exchange",
         password,
         {step::Accept{HostConfirmation::wrong}},
         impostor_text,
         ConnectStage::spake2},
        {"exchange nobody asked for", std::nullopt, {step::AuthReply{}}, "beklenmeyen doğrulama", ConnectStage::spake2},
        {"two exchanges",
         password,
         {step::AuthReply{}, step::AuthReply{}},
         "beklenmeyen doğrulama",
         ConnectStage::spake2},
        {"denied by its user",
         std::nullopt,
         {step::Send{proto::host_msg::AwaitingApproval{}}, step::Send{proto::host_msg::Denied{denied_text}}},
         denied_text,
         ConnectStage::approval},
        {"messages before the decision",
         password,
         {step::Send{notice}, step::AuthReply{}, step::Send{size}, step::Accept{HostConfirmation::right}},
         std::nullopt},
        {"approval without a password",
         std::nullopt,
         {step::Send{proto::host_msg::AwaitingApproval{}}, step::Accept{HostConfirmation::absent}},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        start_scripted({HostScript{password, c.steps}});
        const std::string target = at(scripted_->port());
        const std::string before = known_devices_file();
        ViewerOptions options;
        options.password = c.viewer_password;

        const Attempt attempt = connect(target, options);
        const auto identities = events_of<viewer_event::DeviceIdentity>(attempt);
        ASSERT_EQ(identities.size(), 1u);
        EXPECT_EQ(identities[0].fingerprint, scripted_->fingerprint());
        EXPECT_EQ(attempt.stage, c.stage);
        if (c.error) {
            EXPECT_EQ(attempt.error, *c.error);
            EXPECT_TRUE(events_of<viewer_event::Connected>(attempt).empty());
            EXPECT_EQ(known_devices_file(), before);
        } else {
            ASSERT_FALSE(attempt.error) << *attempt.error;
            EXPECT_EQ(attempt.host.name, "scripted-host");
            const auto hosts = known_hosts();
            ASSERT_EQ(hosts.size(), 1u);
            EXPECT_EQ(hosts[0].fp, scripted_->fingerprint());
            cihazlar::cihazi_unut(home_dir, scripted_->fingerprint());
        }
        // Only the host's decision and its wait for approval come through.
        EXPECT_TRUE(events_of<viewer_event::StreamSize>(attempt).empty());
        EXPECT_TRUE(events_of<viewer_event::Info>(attempt).empty());
        const std::size_t asked = std::ranges::count_if(c.steps, [](const testing::HostStep& s) {
            const auto* send = std::get_if<step::Send>(&s);
            return send && std::holds_alternative<proto::host_msg::AwaitingApproval>(send->message);
        });
        EXPECT_EQ(events_of<viewer_event::WaitingForApproval>(attempt).size(), asked);
        EXPECT_EQ(std::ranges::count(statuses(attempt), "Uzak kullanıcının onayı bekleniyor…"), asked);
    }
}

TEST_F(ConnectTest, WhatTheViewerSendsBeforeTheDecision) {
    const HostScript accepting{"", {step::Accept{HostConfirmation::absent}}};
    const std::string refusal(version_refusal);
    start_scripted({accepting, HostScript{"", {step::Send{proto::host_msg::Denied{refusal}}}}, accepting});
    proto::BelgeIcerigi content;
    content.ad = "Ayşe";
    content.rol = proto::KurumRolu::Destek;
    ViewerOptions options;
    options.password = "   ";  // blanks only: no password
    options.support_document = proto::ErisimBelgesi{proto::encode_message(content), proto::Bytes(64, 7)};
    options.video = proto::VideoSettings{
        .display = 1, .max_fps = 30, .quality = proto::Quality::High, .max_width = 800, .show_cursor = true};
    const std::string target = at(scripted_->port());

    const Attempt current = connect(target, options);
    ASSERT_FALSE(current.error) << *current.error;
    EXPECT_EQ(current.support_label, "Kurum desteği: Ayşe (Destek personeli)");
    EXPECT_EQ(connect(target, options).error, refusal);
    // The older protocol: no device proof, the support document all the same.
    options.support_document->icerik = {0xff};
    const Attempt legacy = connect(target, options, proto::legacy_protocol_version);
    ASSERT_FALSE(legacy.error) << *legacy.error;
    EXPECT_EQ(legacy.support_label, "");

    // The host reads the other streams beside the control stream.
    ASSERT_TRUE(testing::eventually([&] {
        const auto seen = scripted_->visits();
        return seen.size() == 3 && seen[0].device_proof && seen[0].support_document && !seen[0].messages.empty() &&
               seen[2].support_document;
    }));
    const auto visits = scripted_->visits();
    const auto& hello = *visits[0].hello;
    EXPECT_EQ(hello.protocol, proto::protocol_version);
    EXPECT_EQ(hello.viewer_name, "test-izleyici");
    EXPECT_EQ(hello.platform, proto::Platform::Windows);
    EXPECT_EQ(hello.auth, proto::AuthStart(proto::NoPassword{}));
    ASSERT_TRUE(visits[0].device_proof);
    EXPECT_EQ(visits[0].device_proof->name, "test-izleyici");
    EXPECT_EQ(visits[0].device_proof->perms, (proto::SessionPerms{true, true, false, true, true, true, true, true}));
    EXPECT_EQ(visits[0].support_document->icerik, proto::encode_message(content));
    EXPECT_EQ(visits[0].messages, (std::vector<proto::ViewerMsg>{proto::viewer_msg::StartVideo{options.video}}));

    EXPECT_EQ(visits[2].hello->protocol, proto::legacy_protocol_version);
    EXPECT_EQ(visits[2].stream_kinds, (std::vector<std::uint8_t>{6}));
    EXPECT_EQ(visits[2].support_document, options.support_document);
}

// A host that answers, but not in the session's application protocol: the
// path worked and the TLS handshake did not.
TEST_F(ConnectTest, AHandshakeThatFailsStopsAtTls) {
    auto other = runtime().block_on([](std::filesystem::path dir) -> quic::Task<Result<quic::Endpoint>> {
        auto certificate = net::load_or_create_host_cert(dir);
        if (!certificate) co_return std::unexpected(certificate.error());
        auto server = net::server_crypto_config(certificate->certificate_der, certificate->key_der, "baska/1");
        if (!server) co_return std::unexpected(server.error());
        auto socket = net::bind_udp(0);
        if (!socket) co_return std::unexpected(socket.error());
        co_return co_await net::make_endpoint(std::move(*socket), std::move(*server));
    }(temp_root / "baska"));
    ASSERT_TRUE(other.has_value()) << other.error().full_text();
    const Attempt attempt = connect(at(other->local_address().port()));
    EXPECT_EQ(attempt.stage, ConnectStage::tls) << attempt.error.value_or("connected");
    other->close(0, "bitti");
}

TEST(DirectRoad, TargetWithoutPortTakesTheDefaultPort) {
    EXPECT_EQ(net::address_text(testing::checked(net::resolve_addr("127.0.0.1", default_direct_port))),
              "127.0.0.1:24318");
    EXPECT_EQ(net::address_text(testing::checked(net::resolve_addr("127.0.0.1:5000", default_direct_port))),
              "127.0.0.1:5000");
}

TEST_F(ConnectTest, IdTargetNeedsAServer) {
    auto [events, received] = rt::mpsc::unbounded<ViewerEvent>();
    const EventSink sink{std::move(events), [] {}};
    config::Config settings = settings_of_viewer();
    const config::ConnectTarget id = config::parse_target("123 456 789");

    settings.server = "  ";
    auto blank = runtime().block_on(find_route(settings, id, sink, nullptr));
    ASSERT_FALSE(blank.has_value());
    EXPECT_EQ(blank.error().full_text(),
              "ID ile bağlanmak için Ayarlar'dan sunucu adresi girin (ya da doğrudan IP kullanın)");
    EXPECT_FALSE(received.try_recv().has_value());

    settings.server = "127.0.0.1";
    auto no_client = runtime().block_on(find_route(settings, id, sink, nullptr));
    ASSERT_FALSE(no_client.has_value());
    EXPECT_EQ(no_client.error().full_text(), "Uzak cihaza ulaşılamadı: sunucu istemcisi yok");
}


TEST_F(ConnectTest, StartViewerRetriesAVersionRefusalOnce) {
    const auto denying = [](std::string reason) {
        return HostScript{"", {step::Send{proto::host_msg::Denied{std::move(reason)}}}};
    };
    const std::string refusal(version_refusal);
    const std::string other = "Uzak kullanıcı bağlantıyı reddetti";
    start_scripted({denying(other), denying(refusal)});
    EXPECT_EQ(ended_texts(run_viewer(at(scripted_->port()))), std::vector<std::string>{other});
    EXPECT_EQ(scripted_->visits().size(), 1u);

    // Refused again, for its version too: the second answer is final.
    const std::string again = "Sürüm uyumsuz; protokol 2 de desteklenmiyor";
    start_scripted({denying(refusal), denying(again), denying(refusal)});
    EXPECT_EQ(ended_texts(run_viewer(at(scripted_->port()))), std::vector<std::string>{again});
    EXPECT_TRUE(log_shows("host eski sürüm; protokol 2 ile yeniden deneniyor"));
    ASSERT_TRUE(testing::eventually([&] { return !scripted_->visits()[0].stream_kinds.empty(); }));
    const auto visits = scripted_->visits();
    ASSERT_EQ(visits.size(), 2u);
    EXPECT_EQ(visits[0].hello->protocol, proto::protocol_version);
    EXPECT_EQ(visits[0].stream_kinds, std::vector<std::uint8_t>{3});
    EXPECT_EQ(visits[1].hello->protocol, proto::legacy_protocol_version);
    EXPECT_TRUE(visits[1].stream_kinds.empty());
}

TEST_F(ConnectTest, StartViewerEndsOnceAfterASessionAndAfterARefusedKey) {
    start();
    const std::string target = at(side_door_port);
    ViewerOptions options;
    options.password = control().one_time_password();
    const auto events = run_viewer(target, options, [](ViewerHandle& handle, const ViewerEvent& event) {
        if (std::holds_alternative<viewer_event::Connected>(event)) {
            send_viewer_command(handle.commands, viewer_command::Disconnect{});
        }
        if (std::holds_alternative<viewer_event::Ended>(event)) {
            // The session is over: this goes nowhere.
            send_viewer_input(handle.commands, proto::input::Key{proto::KeyCode::A, true});
        }
    });
    EXPECT_EQ(ended_stages(events), (std::vector<std::optional<ConnectStage>>{std::nullopt}));
    EXPECT_EQ(std::ranges::count_if(
                  events, [](const ViewerEvent& e) { return std::holds_alternative<viewer_event::Connected>(e); }),
              1);

    cihazlar::cihazi_hatirla(home_dir, CihazRolu::Host, target, "0000-0000-0000-0000", "eski host");
    const auto refused = run_viewer(target, options);
    ASSERT_FALSE(refused.empty());
    EXPECT_TRUE(std::holds_alternative<viewer_event::DeviceKeyChanged>(refused[refused.size() - 2]));
    EXPECT_EQ(ended_texts(refused), std::vector<std::string>{std::string(key_changed_text)});
    EXPECT_EQ(ended_stages(refused), (std::vector<std::optional<ConnectStage>>{ConnectStage::key_check}));
}

// A whole session with the real host: its pictures reach the window as
// they were sent, a broken one costs exactly one key frame, after which the
// picture recovers, and the statistics arrive once a second.
TEST_F(ConnectTest, TheHostsPicturesReachTheWindowAndABrokenOneCostsOneKeyFrame) {
    const norvale::testing::XvfbServer xvfb("640x480x24");  // the host's display list; the pictures are scripted
    ASSERT_TRUE(xvfb.running());
    std::vector<norvale::testing::Encoded> pictures = norvale::testing::encode_pictures(6, {1, 4});
    pictures[2].frame.data = norvale::testing::broken(pictures[2].frame.data);
    scripted_screen.script->describe("test encoder",
                                     {norvale::testing::picture_width, norvale::testing::picture_height});
    for (const auto& picture : pictures) scripted_screen.script->queue(picture.frame);
    start();
    ViewerOptions options;
    options.password = control().one_time_password();
    options.video = {
        .display = 0, .max_fps = 60, .quality = proto::Quality::Balanced, .max_width = 0, .show_cursor = false};

    std::optional<viewer_event::FrameStats> stats;
    std::optional<viewer_event::StreamSize> stream_size;
    std::shared_ptr<ViewerShared> shared_picture;
    const auto events = run_viewer(at(side_door_port), options, [&](ViewerHandle& handle, const ViewerEvent& event) {
        shared_picture = handle.shared;
        if (const auto* size = std::get_if<viewer_event::StreamSize>(&event)) stream_size = *size;
        const auto* report = std::get_if<viewer_event::FrameStats>(&event);
        if (report == nullptr || stats) return;
        stats = *report;
        send_viewer_command(handle.commands, viewer_command::Disconnect{});
    });
    EXPECT_EQ(ended_texts(events), std::vector<std::string>{"Bağlantı kapatıldı"});

    ASSERT_TRUE(shared_picture);
    const auto picture = shared_picture->copy_picture();
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->seq, pictures.size());
    EXPECT_EQ(picture->width, norvale::testing::picture_width);
    EXPECT_TRUE(picture->texels == pictures.back().shown);
    const auto calls = scripted_screen.script->calls();
    // One when the capture opened, one for the broken picture.
    EXPECT_EQ(std::ranges::count(calls, std::string("request_keyframe")), 2) << ::testing::PrintToString(calls);

    ASSERT_TRUE(stream_size);
    EXPECT_EQ(stream_size->width, norvale::testing::picture_width);
    ASSERT_TRUE(stats);
    EXPECT_EQ(stats->width, norvale::testing::picture_width);
    EXPECT_EQ(stats->height, norvale::testing::picture_height);
    EXPECT_GT(stats->fps, 0.0F);
    EXPECT_GT(stats->mbps, 0.0F);
    EXPECT_GT(stats->rtt_ms, 0.0F);
}

}  // namespace
}  // namespace norvale::viewer
