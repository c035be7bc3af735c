#include "server/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::server {
namespace {

using namespace std::chrono_literals;

const auto here = boost::asio::ip::make_address("203.0.113.7");
const auto there = boost::asio::ip::make_address("198.51.100.1");

struct Fixture {
    Limits limits{.keepalive_interval = 20s, .missed_keepalives = 3, .registrations_per_address = 2};
    Registry registry{limits};
    Clock::time_point start{};

    Result<std::uint64_t> admit(std::string_view id, std::string_view secret,
                                const boost::asio::ip::address& source = here) {
        return registry.admit(id, secret, source, rt::mpsc::unbounded<proto::ServerMsg>().first, start);
    }
};

// A mailbox whose receiving end tells whether the registry still holds it.
using Box = std::pair<Mailbox, rt::mpsc::Receiver<proto::ServerMsg>>;
Box box() { return rt::mpsc::unbounded<proto::ServerMsg>(); }

bool closed(rt::mpsc::Receiver<proto::ServerMsg>& receiver) {
    return receiver.try_recv().error() == rt::RecvError::closed;
}

TEST(Registry, TheFirstKeyOwnsTheIdAndAnotherKeyIsRefused) {
    Fixture f;
    ASSERT_TRUE(f.admit("123456789", "secret-a"));
    const auto taken = f.admit("123456789", "secret-b", there);
    ASSERT_FALSE(taken);
    EXPECT_NE(taken.error().text().find("başka bir cihaza"), std::string::npos);
    // Even while the owner is offline the ID stays its own.
    f.registry.remove("123456789", 1);
    EXPECT_FALSE(f.admit("123456789", "secret-b", there));
    EXPECT_TRUE(f.admit("123456789", "secret-a", there));
    // A binding kept across a restart holds the same way.
    Registry restarted(f.limits);
    restarted.restore(f.registry.bindings());
    EXPECT_FALSE(restarted.admit("123456789", "secret-b", here, box().first, f.start));
}

TEST(Registry, ARegistrationOfTheSameDeviceTakesTheEarlierOnesPlace) {
    Fixture f;
    auto [first_box, first] = box();
    auto [second_box, second] = box();
    const auto earlier = f.registry.admit("111", "s", here, std::move(first_box), f.start);
    const auto later = f.registry.admit("111", "s", here, std::move(second_box), f.start);
    ASSERT_TRUE(earlier && later);
    EXPECT_TRUE(closed(first));
    EXPECT_FALSE(closed(second));
    EXPECT_EQ(f.registry.find("111")->generation, *later);
    // The earlier connection ending later removes nothing of the new one.
    f.registry.remove("111", *earlier);
    EXPECT_NE(f.registry.find("111"), nullptr);
    EXPECT_EQ(f.registry.online(), 1u);
}

TEST(Registry, RefusesBadIdsAndAddressesOverTheirLimit) {
    Fixture f;
    for (const std::string_view id : {"", "12a456789", "12345678901234567", " 123"}) {
        const auto refused = f.admit(id, "s");
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().text(), bad_id_text) << id;
    }
    EXPECT_FALSE(f.admit("123", ""));
    ASSERT_TRUE(f.admit("1", "s"));
    ASSERT_TRUE(f.admit("2", "s"));
    const auto full = f.admit("3", "s");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), address_full_text);
    EXPECT_TRUE(f.admit("3", "s", there));  // another address has its own count
    EXPECT_TRUE(f.admit("1", "s"));         // a device coming back frees its own place first
    f.registry.remove("2", f.registry.find("2")->generation);
    EXPECT_TRUE(f.admit("4", "s"));
    // A refused registration binds nothing.
    EXPECT_FALSE(f.registry.bindings().contains("5"));
}

TEST(Registry, DropsHostsThatMissedTheirKeepAlives) {
    Fixture f;
    auto [quiet_sender, quiet_box] = box();
    const auto quiet = f.registry.admit("100", "s", here, std::move(quiet_sender), f.start);
    const auto alive = f.admit("200", "s", there);
    ASSERT_TRUE(quiet && alive);
    for (auto t = 20s; t <= 60s; t += 20s) {
        f.registry.keep_alive("200", *alive, f.start + t);
        f.registry.keep_alive("100", *quiet + 99, f.start + t);  // another generation's keep-alive counts not
        EXPECT_TRUE(f.registry.expire(f.start + t).empty()) << t.count();
    }
    EXPECT_EQ(f.registry.expire(f.start + 61s), std::vector<std::string>{"100"});
    EXPECT_TRUE(closed(quiet_box));
    EXPECT_EQ(f.registry.find("100"), nullptr);
    EXPECT_NE(f.registry.find("200"), nullptr);
    EXPECT_EQ(f.registry.expire(f.start + 121s), std::vector<std::string>{"200"});
}

}  // namespace
}  // namespace norvale::server
