#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/host/listener_rules.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

TEST(ListenerRulesTest, RegistrationNeedsIncomingConnectionsAndAServer) {
    EXPECT_EQ(registration_blocker(false, "sunucu.example:443"), "Gelen bağlantılar kapalı");
    EXPECT_EQ(registration_blocker(false, ""), "Gelen bağlantılar kapalı");
    EXPECT_EQ(registration_blocker(true, " \t "), "Sunucu ayarlanmadı (yalnızca doğrudan IP)");
    EXPECT_EQ(registration_blocker(true, " sunucu.example:443 "), std::nullopt);
}

TEST(ListenerRulesTest, ListenerFollowsTheSettingsOfEachPass) {
    struct Case {
        std::optional<std::uint16_t> current;
        bool accept_incoming;
        bool direct_listen;
        std::uint16_t port;
        ListenerPlan plan;
    };
    for (const Case& c : {
             Case{std::nullopt, true, true, 7000, {.close_current = false, .bind_port = 7000}},
             Case{7000, true, true, 7000, {.close_current = false, .bind_port = std::nullopt}},  // kept
             Case{7000, true, true, 7001, {.close_current = true, .bind_port = 7001}},
             Case{7000, false, true, 7000, {.close_current = true, .bind_port = std::nullopt}},
             Case{7000, true, false, 7000, {.close_current = true, .bind_port = std::nullopt}},
             Case{std::nullopt, true, false, 7000, {.close_current = false, .bind_port = std::nullopt}},
             Case{std::nullopt, true, true, 0, {.close_current = false, .bind_port = 0}},
             Case{0, true, true, 0, {.close_current = false, .bind_port = std::nullopt}},
         }) {
        EXPECT_EQ(plan_listener(c.current, c.accept_incoming, c.direct_listen, c.port), c.plan)
            << c.current.value_or(99) << " " << c.accept_incoming << c.direct_listen << " " << c.port;
    }
}

TEST(ListenerRulesTest, FallbackPortsStayBelowTheTopPort) {
    EXPECT_THAT(fallback_ports(7000), ElementsAre(7001, 7002, 7003, 7004));
    EXPECT_THAT(fallback_ports(65533), ElementsAre(65534, 65535));
    EXPECT_THAT(fallback_ports(65534), ElementsAre(65535));
    EXPECT_THAT(fallback_ports(65535), ElementsAre(65535));
    EXPECT_THAT(fallback_ports(0), IsEmpty());
}

TEST(ListenerRulesTest, AddressInUseIsFoundAnywhereInTheCauseChain) {
    const Error busy = Error::from_os(EADDRINUSE, "UDP 7000 portu açılamadı");
    EXPECT_TRUE(is_address_in_use(busy));
    EXPECT_TRUE(is_address_in_use(busy.wrap("uç nokta")));
    EXPECT_TRUE(is_address_in_use(Error("uç nokta", busy.wrap("soket"))));
    EXPECT_FALSE(is_address_in_use(Error::from_os(EACCES, "UDP 80 portu açılamadı")));
    EXPECT_FALSE(is_address_in_use(Error("QUIC uç noktası kurulamadı")));
}

// Follows the schedule for port `port` while the ports in `busy` are in use
// and `other_error_port` fails otherwise; binding itself takes no time. The
// attempts are (ms since the start, port).
struct BindRun {
    std::vector<std::pair<long, std::uint16_t>> attempts;
    std::optional<std::uint16_t> bound;
    std::string failure;
};
BindRun run_schedule(std::uint16_t port, const std::vector<std::uint16_t>& busy, int other_error_port = -1) {
    using Clock = BindSchedule::Clock;
    const Clock::time_point start{};
    Clock::time_point now = start;
    BindSchedule schedule(port, start);
    BindRun run;
    for (std::optional<BindSchedule::Attempt> attempt = schedule.first(); attempt;) {
        now += attempt->pause;
        run.attempts.emplace_back(std::chrono::duration_cast<std::chrono::milliseconds>(now - start).count(),
                                  attempt->port);
        const std::string failed = "UDP " + std::to_string(attempt->port) + " portu açılamadı";
        if (attempt->port == other_error_port) {
            attempt = schedule.after_failure(Error(failed + ": erişim yok"), now);
        } else if (std::ranges::find(busy, attempt->port) != busy.end()) {
            attempt = schedule.after_failure(Error(failed, Error::from_os(EADDRINUSE, "{}")), now);
        } else {
            run.bound = attempt->port;
            return run;
        }
    }
    run.failure = schedule.failure().text();
    return run;
}

TEST(ListenerRulesTest, BusyPortIsRetriedForThreeSecondsThenTheFallbacksInOrder) {
    const BindRun run = run_schedule(7000, {7000});
    ASSERT_EQ(run.attempts.size(), 17u);  // at 0, 200 … 3000 ms, then 7001
    for (std::size_t i = 0; i < 16; ++i) {
        EXPECT_EQ(run.attempts[i], std::pair(static_cast<long>(i) * 200, std::uint16_t{7000}));
    }
    EXPECT_EQ(run.attempts[16], std::pair(3000L, std::uint16_t{7001}));
    EXPECT_EQ(run.bound, 7001);

    const BindRun later = run_schedule(7000, {7000, 7001, 7002});
    EXPECT_THAT(std::vector(later.attempts.end() - 3, later.attempts.end()),
                ElementsAre(std::pair(3000L, std::uint16_t{7001}), std::pair(3000L, std::uint16_t{7002}),
                            std::pair(3000L, std::uint16_t{7003})));
    EXPECT_EQ(later.bound, 7003);
}

TEST(ListenerRulesTest, FailureReportsTheConfiguredPortsError) {
    const BindRun all_busy = run_schedule(65535, {65535});
    EXPECT_EQ(all_busy.attempts.back(), std::pair(3000L, std::uint16_t{65535}));  // once more, then done
    EXPECT_EQ(all_busy.attempts.size(), 17u);
    EXPECT_EQ(all_busy.bound, std::nullopt);
    EXPECT_EQ(all_busy.failure, "UDP 65535 portu açılamadı");

    // A fall-back's own different error neither stops the others nor is reported.
    const BindRun mixed = run_schedule(7000, {7000, 7002, 7003, 7004}, 7001);
    EXPECT_EQ(mixed.attempts.size(), 20u);
    EXPECT_EQ(mixed.failure, "UDP 7000 portu açılamadı");

    // Any other error of the configured port ends the attempts at once.
    const BindRun refused = run_schedule(80, {}, 80);
    EXPECT_THAT(refused.attempts, ElementsAre(std::pair(0L, std::uint16_t{80})));
    EXPECT_EQ(refused.failure, "UDP 80 portu açılamadı: erişim yok");
    EXPECT_EQ(refused.bound, std::nullopt);
}

TEST(ListenerRulesTest, UserIsToldOfAFallbackPortOnly) {
    const std::string_view fallback =
        "Seçilen port kullanımda; yedek port kullanılıyor. Adres Bu Cihaz ekranında yazıyor.";
    EXPECT_EQ(bound_port_notice(7000, 7001), fallback);
    EXPECT_EQ(bound_port_notice(7000, 7000), std::nullopt);
    EXPECT_EQ(bound_port_notice(0, 41234), std::nullopt);
    EXPECT_EQ(bind_failure_notice(), "Aynı ağdan doğrudan bağlantı açılamadı; başka bir uygulama açık olabilir.");
}

}  // namespace
}  // namespace norvale::host
