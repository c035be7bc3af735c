// The host's admission rules, driven by scripted viewers over QUIC on
// 127.0.0.1 against a host started with start_host.
#include "core/host/handshake.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/helpers.hpp"
#include "core/host/support_road.hpp"
#include "core/net/preauth_limits.hpp"
#include "core/net/session_auth.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::host::testing {
namespace {

using norvale::testing::DeviceProofPlan;
using norvale::testing::every_perm;

constexpr std::string_view lockout_text = "Çok fazla hatalı deneme. 5 dakika sonra tekrar deneyin";
constexpr proto::SessionPerms asked{true, true, false, true, true, true, true, true};

std::string denied_or_admitted(const HostAnswers& answers) {
    if (answers.denied) return *answers.denied;
    if (answers.accepted) return "admitted";
    return "failed: " + (answers.failure ? answers.failure->full_text() : std::string("?"));
}

class HandshakeTest : public HostTest {};

// One viewer per row, against one host whose settings each row sets; rows
// run in order because an admission with a proven key makes the device known.
TEST_F(HandshakeTest, PasswordRoadAndRefusals) {
    start();
    const std::string one_time = control().one_time_password();
    const config::Config defaults = settings_publisher->current();

    struct Row {
        std::string what;
        std::function<void(config::Config&)> settings;
        ViewerScript script;
        std::string outcome;  // the Denied text, or "admitted"
    };
    const auto with_password = [&](std::string password) {
        ViewerScript script;
        script.password = std::move(password);
        script.requested = asked;
        return script;
    };
    auto version_zero = with_password(one_time);
    version_zero.protocol = 0;
    auto old_viewer = with_password(one_time);
    old_viewer.protocol = 3;
    auto bad_signature = with_password(one_time);
    bad_signature.proof = DeviceProofPlan::bad_signature;
    auto no_password = with_password("");
    auto longest_name = with_password(one_time);
    longest_name.name = std::string(net::preauth_name_room, 'n');  // in Hello and in the DeviceProof

    const std::vector<Row> rows = {
        {"version 0", {}, version_zero, "Sürüm uyumsuz; lütfen Norvale'ı güncelleyin"},
        {"incoming off", [](config::Config& c) { c.accept_incoming = false; }, with_password(one_time),
         "Bu cihaz gelen bağlantıları kabul etmiyor"},
        {"approval off, no password", [](config::Config& c) { c.allow_approval = false; }, no_password,
         "Bu cihaza yalnızca parola ile bağlanılabilir"},
        {"unknown device", [](config::Config& c) { c.only_known_devices = true; }, with_password(one_time),
         "Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir"},
        {"wrong password", {}, with_password("yanlis"), "Parola hatalı"},
        {"one-time password", {}, with_password(one_time), "admitted"},
        {"the longest name", {}, longest_name, "admitted"},
        {"known device now", [](config::Config& c) { c.only_known_devices = true; }, with_password(one_time),
         "admitted"},
        {"no proof before protocol 4", [](config::Config& c) { c.only_known_devices = true; }, old_viewer,
         "Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir"},
        {"bad signature proves nothing", [](config::Config& c) { c.only_known_devices = true; }, bad_signature,
         "Bu cihaz tanınmıyor; yalnız bilinen cihazlar bağlanabilir"},
        {"permanent password set, one-time typed",
         [](config::Config& c) { c.permanent_password_key = config::password_key("kalici parola"); },
         with_password(one_time), "Parola hatalı"},
        {"permanent password",
         [](config::Config& c) { c.permanent_password_key = config::password_key("kalici parola"); },
         with_password("kalici parola"), "admitted"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        config::Config settings = defaults;
        if (row.settings) row.settings(settings);
        settings_publisher->publish(settings);
        const HostAnswers answers = handshake(viewer(), row.script);
        EXPECT_EQ(denied_or_admitted(answers), row.outcome);
        if (answers.accepted) {
            EXPECT_EQ(answers.accepted->platform, proto::Platform::Linux);
            EXPECT_TRUE(answers.host_proved);
            const auto started = wait_event<host_event::SessionStarted>();
            EXPECT_EQ(started.perms, net::granted_perms(asked, settings.perms_unattended));
            EXPECT_EQ(started.fingerprint, cihazlar::CihazKimligi(home_dir).parmak_izi());
        }
    }
}

// The local user's answer decides, within the proposed set and the time
// limit; every request is withdrawn with ApprovalClosed.
TEST_F(HandshakeTest, ApprovalRoad) {
    HostTimings timings = fast_timings();
    timings.approval_wait = 1s;
    start([](config::Config& c) { c.perms_approval = {true, true, false, true, true, true, true, false}; }, timings);
    const proto::SessionPerms proposed{true, true, false, true, true, true, true, false};

    enum class Answer { none, refuse, every_flag, only_view };
    struct Row {
        Answer answer;
        std::string outcome;
        proto::SessionPerms granted;
    };
    const std::vector<Row> rows = {
        {Answer::every_flag, "admitted", proposed},
        {Answer::only_view, "admitted", proto::SessionPerms{.view = true}},
        {Answer::refuse, "Uzak kullanıcı bağlantıyı reddetti", {}},
        {Answer::none, "Uzak kullanıcı yanıt vermedi", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.outcome);
        auto task = handshake_task(viewer(), ViewerScript{});
        const auto request = wait_event<host_event::ApprovalRequest>();
        EXPECT_EQ(request.perms, proposed);
        EXPECT_EQ(request.viewer_name, "test-izleyici");
        EXPECT_EQ(request.platform, proto::Platform::Windows) << "the platform of the viewer's Hello";
        switch (row.answer) {
            case Answer::none: break;
            case Answer::refuse: control().answer_approval_yes_no(request.request_id, false); break;
            case Answer::every_flag: control().answer_approval_yes_no(request.request_id, true); break;
            case Answer::only_view:
                control().answer_approval(request.request_id, proto::SessionPerms{.restart = true});
                break;
        }
        EXPECT_EQ(wait_event<host_event::ApprovalClosed>().request_id, request.request_id);
        const HostAnswers answers = *run(task.join());
        EXPECT_EQ(denied_or_admitted(answers), row.outcome);
        ASSERT_FALSE(answers.messages.empty());
        EXPECT_TRUE(std::holds_alternative<proto::host_msg::AwaitingApproval>(answers.messages.front()));
        EXPECT_FALSE(answers.accepted && answers.accepted->host_confirm);
        if (answers.accepted) {
            const auto started = wait_event<host_event::SessionStarted>();
            EXPECT_EQ(started.perms, row.granted);
            EXPECT_EQ(started.platform, proto::Platform::Windows);
        }
        // An answer that comes too late or twice reaches nobody.
        control().answer_approval_yes_no(request.request_id, true);
    }
}

// A viewer that leaves while its request waits takes the request with it:
// the window's prompt goes at once, not when the wait runs out.
TEST_F(HandshakeTest, AViewerLeavingWithdrawsItsRequest) {
    HostTimings timings = fast_timings();
    timings.approval_wait = 30s;
    start([](config::Config&) {}, timings);
    auto leaving = viewer();
    auto task = handshake_task(leaving, ViewerScript{});
    const auto request = wait_event<host_event::ApprovalRequest>();
    leaving->connection().close(0, "bye");
    EXPECT_EQ(wait_event<host_event::ApprovalClosed>(5s).request_id, request.request_id);
    (void)run(task.join());
}

// Wrong guesses from many viewers at once, each on a machine of its own,
// lock the host after exactly eight, and then even the right password is
// refused.
TEST_F(HandshakeTest, ParallelGuessesLockTheHost) {
    start();
    std::vector<rt::JoinHandle<HostAnswers>> guesses;
    ViewerScript guess;
    guess.password = "tahmin";
    for (int i = 0; i < 12; ++i) {
        guesses.push_back(handshake_task(viewer("127.0.1." + std::to_string(i + 1)), guess));
    }
    std::vector<std::string> outcomes;
    for (auto& task : guesses) outcomes.push_back(denied_or_admitted(*run(task.join())));
    EXPECT_EQ(std::ranges::count(outcomes, "Parola hatalı"), 8);
    EXPECT_EQ(std::ranges::count(outcomes, lockout_text), 4);

    ViewerScript right;
    right.password = control().one_time_password();
    EXPECT_EQ(denied_or_admitted(handshake(viewer(), right)), lockout_text);
    ViewerScript asking;  // the approval road is closed too
    EXPECT_EQ(denied_or_admitted(handshake(viewer(), asking)), lockout_text);
}

// Beyond the limit of handshakes under way a viewer is refused at once; a
// place that frees up is taken again.
TEST_F(HandshakeTest, UnauthenticatedHandshakesAreCapped) {
    start([](config::Config&) {}, fast_timings(), {.total = 2});
    auto first = handshake_task(viewer(), ViewerScript{});
    const auto first_request = wait_event<host_event::ApprovalRequest>();
    auto second = handshake_task(viewer(), ViewerScript{});
    (void)wait_event<host_event::ApprovalRequest>();

    EXPECT_EQ(denied_or_admitted(handshake(viewer(), ViewerScript{})),
              "Bu cihaza şu anda çok fazla bağlantı deneniyor; biraz sonra tekrar deneyin");

    control().answer_approval_yes_no(first_request.request_id, false);
    EXPECT_EQ(denied_or_admitted(*run(first.join())), "Uzak kullanıcı bağlantıyı reddetti");
    auto third = handshake_task(viewer(), ViewerScript{});
    const auto third_request = wait_event<host_event::ApprovalRequest>();
    EXPECT_NE(third_request.request_id, first_request.request_id);
    control().answer_approval_yes_no(third_request.request_id, true);
    EXPECT_EQ(denied_or_admitted(*run(third.join())), "admitted");
    second.abort();
}

// One machine that opens as many handshakes as the host takes holds only its
// own share: a viewer from another address gets in with its password while
// the attack runs, and the silent ones end at the AuthConfirm time limit.
TEST_F(HandshakeTest, EachAddressHoldsOnlyItsShareOfTheHandshakes) {
    HostTimings timings = fast_timings();
    timings.auth.confirm_wait = 3s;  // the attack runs while the real viewer connects
    const HandshakeLimits limits{.total = 4, .per_address = 2, .per_announced_viewer = 2};
    start([](config::Config&) {}, timings, limits);
    const std::string password = control().one_time_password();

    std::vector<rt::JoinHandle<HostAnswers>> attack;
    for (std::size_t i = 0; i < limits.total; ++i) {
        attack.push_back(handshake_task(viewer("127.0.0.2"), silent_after_hello("tahmin")));
    }
    ASSERT_TRUE(eventually([&] { return ended_with("eşzamanlı el sıkışma sınırı") == 2; })) << log_text();

    ViewerScript real;
    real.password = password;
    EXPECT_EQ(denied_or_admitted(handshake(viewer("127.0.0.3"), real)), "admitted");

    std::vector<std::string> outcomes;
    for (auto& task : attack) outcomes.push_back(denied_or_admitted(*run(task.join())));
    EXPECT_EQ(std::ranges::count(outcomes, std::string(busy_text)), 2) << ::testing::PrintToString(outcomes);
    EXPECT_TRUE(eventually([&] { return ended_with("AuthConfirm bekleniyordu") == 2; })) << log_text();
    // Their places are free again.
    EXPECT_EQ(denied_or_admitted(handshake(viewer("127.0.0.2"), real)), "admitted");
}

// Each wait before the admission stays within its own limit, yet the whole
// of it ends at the unauthenticated limit; the local user's approval is not
// counted against it.
TEST_F(HandshakeTest, TheUnauthenticatedPartHasOneLimitBesideTheApproval) {
    HostTimings timings = fast_timings();
    timings.auth.confirm_wait = 5s;
    timings.unauthenticated_limit = 1s;
    start([](config::Config&) {}, timings);

    const HostAnswers silent = handshake(viewer(), silent_after_hello(control().one_time_password()));
    EXPECT_FALSE(silent.denied);
    EXPECT_FALSE(silent.accepted);
    EXPECT_TRUE(log_shows("reason=\"kimlik doğrulama süresi doldu\"")) << log_text();

    auto asking = handshake_task(viewer(), ViewerScript{});
    const auto request = wait_event<host_event::ApprovalRequest>();
    std::this_thread::sleep_for(timings.unauthenticated_limit + 500ms);
    control().answer_approval_yes_no(request.request_id, true);
    EXPECT_EQ(denied_or_admitted(*run(asking.join())), "admitted");
}

// A password exchange that breaks off ends without a Denied and is not
// counted as a wrong password: no AuthConfirm within the time limit, or a
// SPAKE2 message that is no message.
TEST_F(HandshakeTest, BrokenPasswordExchanges) {
    // Only silent and garbled viewers come here: their waits can be short.
    HostTimings timings = fast_timings();
    timings.auth.confirm_wait = 500ms;
    start([](config::Config&) {}, timings);
    ViewerScript silent;
    silent.password = control().one_time_password();
    silent.confirms = false;
    ViewerScript garbled = silent;
    garbled.spake_message = proto::Bytes(33, 0x42);
    struct Row {
        ViewerScript script;
        std::string end_text;
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
        for (const Row& row : {Row{silent, "AuthConfirm bekleniyordu"}, Row{garbled, "SPAKE2 hatası: BadSide"}}) {
            SCOPED_TRACE(row.end_text);
            const HostAnswers answers = handshake(viewer(), row.script);
            EXPECT_FALSE(answers.accepted);
            EXPECT_FALSE(answers.denied);
            EXPECT_TRUE(log_shows("reason=\"" + row.end_text + "\""));
        }
    }
    EXPECT_FALSE(shared().failed_passwords()->lockout_active());  // ten breaks, none counted
}

std::vector<std::uint8_t> frame_start(std::uint32_t length) {
    std::vector<std::uint8_t> bytes{static_cast<std::uint8_t>(length >> 24), static_cast<std::uint8_t>(length >> 16),
                                    static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    bytes.resize(bytes.size() + 1000, 0x55);
    return bytes;
}

// What a viewer that has proved nothing sends first: a length over the
// Hello's limit, however far below the general frame limit, ends the session
// at once; a length at the limit with a few bytes behind it ends at the
// Hello time limit; a message other than Hello is not answered.
TEST_F(HandshakeTest, FirstFramesBeforeHello) {
    start();
    const long before = peak_rss_kib();
    struct Row {
        std::vector<std::uint8_t> bytes;
        std::string end_text;
    };
    const std::vector<Row> rows = {
        {frame_start(0x4000001), "çerçeve çok büyük: 67108865"},
        {frame_start(net::max_hello_payload + 1), "çerçeve çok büyük: " + std::to_string(net::max_hello_payload + 1)},
        {frame_start(net::max_hello_payload), "zaman aşımı"},
        {*proto::frame_message(proto::ViewerMsg{proto::viewer_msg::Goodbye{}}), "Hello bekleniyordu"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.end_text);
        auto viewer_side = viewer();
        ASSERT_TRUE(run(viewer_side->send_raw(row.bytes)).has_value());
        // The host answers nothing and closes the connection.
        EXPECT_FALSE(run(viewer_side->read()).has_value());
        EXPECT_TRUE(log_shows("reason=\"" + row.end_text + "\"")) << log_text();
    }
    EXPECT_LT(peak_rss_kib() - before, 32 * 1024);
}

// Stands in for the institution's document check: admits when it is asked
// about this device and the viewer's proven key.
class AdmittingRoad : public SupportRoad {
public:
    explicit AdmittingRoad(std::string viewer_fingerprint) : viewer_fingerprint_(std::move(viewer_fingerprint)) {}
    quic::Task<std::optional<std::string>> admit(quic::Connection, std::string device_id,
                                                 std::string fingerprint) const override {
        if (device_id != "123456789" || fingerprint != viewer_fingerprint_) co_return std::nullopt;
        co_return std::string(support_label);
    }
    static constexpr std::string_view support_label = "Kurum desteği: Ayşe (Destek)";

private:
    std::string viewer_fingerprint_;
};

// A viewer without a password goes to the support road first, from protocol
// 6 on and only when the settings allow it; an admitted one is not asked
// about.
TEST_F(HandshakeTest, SupportRoadSeam) {
    start([](config::Config&) {}, fast_timings(), {},
          std::make_shared<AdmittingRoad>(cihazlar::CihazKimligi(home_dir).parmak_izi()));
    struct Row {
        bool allowed;
        std::uint32_t protocol;
        bool by_document;
    };
    for (const Row& row : {Row{true, 6, true}, Row{false, 6, false}, Row{true, 5, false}}) {
        SCOPED_TRACE(row.protocol);
        config::Config settings = settings_publisher->current();
        settings.allow_org_support = row.allowed;
        settings_publisher->publish(settings);
        ViewerScript script;
        script.protocol = row.protocol;
        auto task = handshake_task(viewer(), script);
        if (row.by_document) {
            EXPECT_EQ(wait_event<host_event::Info>().text, AdmittingRoad::support_label);
            EXPECT_EQ(wait_event<host_event::SessionStarted>().support, AdmittingRoad::support_label);
            const HostAnswers answers = *run(task.join());
            ASSERT_TRUE(answers.accepted);
            EXPECT_EQ(answers.messages.size(), 1u);  // Accepted alone: no AuthReply, no AwaitingApproval
        } else {
            const auto request = wait_event<host_event::ApprovalRequest>();
            control().answer_approval_yes_no(request.request_id, false);
            EXPECT_EQ(denied_or_admitted(*run(task.join())), "Uzak kullanıcı bağlantıyı reddetti");
        }
    }
}

}  // namespace
}  // namespace norvale::host::testing
