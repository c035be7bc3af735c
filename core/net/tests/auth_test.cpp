#include "core/net/auth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/net/tests/hex.hpp"

namespace norvale::net {
namespace {

using namespace std::chrono_literals;
using testing::bytes_of;
using testing::from_hex;

const std::vector<std::uint8_t> key(32, 0x11);
const std::vector<std::uint8_t> exporter(32, 0x22);
const std::vector<std::uint8_t> viewer_label = bytes_of("viewer");
const std::vector<std::uint8_t> host_label = bytes_of("host");

TEST(AuthConfirmTag, IsHmacSha256OverLabelThenExporter) {
    // RFC 4231 test case 2, its data split into label and exporter.
    const AuthTag tag = auth_confirm_tag(bytes_of("Jefe"), bytes_of("what do ya"), bytes_of(" want for nothing?"));
    EXPECT_EQ(std::vector<std::uint8_t>(tag.begin(), tag.end()),
              from_hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
}

TEST(VerifyAuthConfirm, AcceptsOnlyTheExactTag) {
    const AuthTag good = auth_confirm_tag(key, viewer_label, exporter);
    EXPECT_TRUE(verify_auth_confirm(key, viewer_label, exporter, good));

    for (std::size_t at : {0u, 15u, 31u}) {
        std::vector<std::uint8_t> flipped(good.begin(), good.end());
        flipped[at] ^= 0x01;
        EXPECT_FALSE(verify_auth_confirm(key, viewer_label, exporter, flipped)) << at;
    }
    std::vector<std::uint8_t> longer(good.begin(), good.end());
    longer.push_back(0);
    const std::span<const std::uint8_t> shorter(good.data(), 31);
    EXPECT_FALSE(verify_auth_confirm(key, viewer_label, exporter, shorter));
    EXPECT_FALSE(verify_auth_confirm(key, viewer_label, exporter, longer));
    EXPECT_FALSE(verify_auth_confirm(key, viewer_label, exporter, {}));
    // A tag of one role never passes for the other, nor over another session.
    EXPECT_FALSE(verify_auth_confirm(key, host_label, exporter, good));
    EXPECT_FALSE(verify_auth_confirm(key, viewer_label, std::vector<std::uint8_t>(32, 0x23), good));
}

TEST(LockoutRule, CountsFailuresYoungerThanTheWindowInWholeSeconds) {
    const AuthClock::time_point now = AuthClock::time_point{} + 10000s;
    struct Case {
        std::vector<AuthClock::duration> ages;
        bool locked;
        std::size_t kept;
    };
    const std::vector<AuthClock::duration> seven(7, 10s);
    auto with = [&](AuthClock::duration extra) {
        auto ages = seven;
        ages.push_back(extra);
        return ages;
    };
    const Case cases[] = {
        {seven, false, 7},      {with(0s), true, 8},  {with(299s + 999ms), true, 8},  // 299 whole seconds: still counts
        {with(300s), false, 7}, {with(-5s), true, 8},                                 // later than now: no age, kept
    };
    for (const Case& c : cases) {
        std::vector<AuthClock::time_point> failures;
        for (auto age : c.ages) failures.push_back(now - age);
        EXPECT_EQ(prune_and_check_lockout(failures, now), c.locked);
        EXPECT_EQ(failures.size(), c.kept);
    }
}

class AuthFailuresTest : public ::testing::Test {
protected:
    std::atomic<AuthClock::time_point> now{AuthClock::time_point{} + 1h};
    AuthFailures failures{[this] { return now.load(); }};
    const AuthTag good = auth_confirm_tag(key, viewer_label, exporter);
    const std::vector<std::uint8_t> bad = std::vector<std::uint8_t>(32, 0);

    ConfirmOutcome confirm(std::span<const std::uint8_t> tag) {
        return failures.check_confirmation(key, viewer_label, exporter, tag);
    }
};

TEST_F(AuthFailuresTest, EighthFailureLocksUntilTheOldestAgesOut) {
    const auto start = now.load();
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(confirm(bad), ConfirmOutcome::wrong);
        now = now.load() + 10s;
    }
    EXPECT_FALSE(failures.lockout_active());
    // A success does not clear the earlier failures.
    EXPECT_EQ(confirm(good), ConfirmOutcome::accepted);
    EXPECT_EQ(confirm(std::span<const std::uint8_t>(good.data(), 31)), ConfirmOutcome::wrong);
    EXPECT_TRUE(failures.lockout_active());
    // Locked: even the right password is refused, and nothing more is recorded.
    EXPECT_EQ(confirm(good), ConfirmOutcome::locked);

    now = start + 299s;
    EXPECT_TRUE(failures.lockout_active());
    now = start + 300s;
    EXPECT_FALSE(failures.lockout_active());
    EXPECT_EQ(confirm(good), ConfirmOutcome::accepted);
    EXPECT_EQ(confirm(bad), ConfirmOutcome::wrong);
    EXPECT_TRUE(failures.lockout_active());
}

TEST_F(AuthFailuresTest, ParallelGuessesCannotPassTheLockout) {
    constexpr int guesses = 32;
    std::atomic<int> wrong{0};
    std::atomic<int> locked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < guesses; ++i) {
        threads.emplace_back([&] { (confirm(bad) == ConfirmOutcome::wrong ? wrong : locked)++; });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 8);
    EXPECT_EQ(locked.load(), guesses - 8);
}

}  // namespace
}  // namespace norvale::net
