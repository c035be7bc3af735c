#include "server/registry.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace norvale::server {
namespace {

using namespace std::chrono_literals;

const auto here = boost::asio::ip::make_address("203.0.113.7");
const auto there = boost::asio::ip::make_address("198.51.100.1");

// A mailbox whose connection's end tells whether the registry still holds it.
using Box = std::pair<Mailbox, Outbox>;
Box box() {
    return open_mailbox(4, [] {});
}

bool closed(Outbox& outbox) { return outbox.try_recv().error() == rt::RecvError::closed; }

struct Fixture {
    Limits limits{.keepalive_interval = 20s, .missed_keepalives = 3, .registrations_per_address = 2};
    Registry registry{limits};
    Clock::time_point start{};

    Result<std::uint64_t> admit(std::string_view id, const boost::asio::ip::address& source = here) {
        return registry.admit(id, source, box().first, start);
    }
};

TEST(Registry, ARegistrationOfTheSameDeviceTakesTheEarlierOnesPlace) {
    Fixture f;
    auto [first_box, first] = box();
    auto [second_box, second] = box();
    const auto earlier = f.registry.admit("111111111", here, std::move(first_box), f.start);
    const auto later = f.registry.admit("111111111", here, std::move(second_box), f.start);
    ASSERT_TRUE(earlier && later);
    EXPECT_TRUE(closed(first));
    EXPECT_FALSE(closed(second));
    EXPECT_EQ(f.registry.find("111111111")->generation, *later);
    // The earlier connection ending later removes nothing of the new one.
    f.registry.remove("111111111", *earlier);
    EXPECT_NE(f.registry.find("111111111"), nullptr);
    EXPECT_EQ(f.registry.online(), 1u);
    // Another spelling of the number is not the same device.
    EXPECT_EQ(f.registry.find("0111111111"), nullptr);
}

TEST(Registry, RefusesBadIdsAndAddressesOverTheirLimit) {
    Fixture f;
    for (const std::string_view id : {"", "12a456789", "0123456789", "12345678", " 123456789"}) {
        const auto refused = f.admit(id);
        ASSERT_FALSE(refused) << id;
        EXPECT_EQ(refused.error().text(), bad_id_text) << id;
    }
    ASSERT_TRUE(f.admit("100000001"));
    ASSERT_TRUE(f.admit("100000002"));
    const auto full = f.admit("100000003");
    ASSERT_FALSE(full);
    EXPECT_EQ(full.error().text(), address_full_text);
    EXPECT_TRUE(f.admit("100000003", there));  // another address has its own count
    EXPECT_TRUE(f.admit("100000001"));         // a device coming back frees its own place first
    f.registry.remove("100000002", f.registry.find("100000002")->generation);
    EXPECT_TRUE(f.admit("100000004"));
}

TEST(Registry, DropsHostsThatMissedTheirKeepAlives) {
    Fixture f;
    auto [quiet_sender, quiet_box] = box();
    const auto quiet = f.registry.admit("100000100", here, std::move(quiet_sender), f.start);
    const auto alive = f.admit("100000200", there);
    ASSERT_TRUE(quiet && alive);
    for (auto t = 20s; t <= 60s; t += 20s) {
        f.registry.keep_alive("100000200", *alive, f.start + t);
        f.registry.keep_alive("100000100", *quiet + 99, f.start + t);  // another generation's keep-alive counts not
        EXPECT_TRUE(f.registry.expire(f.start + t).empty()) << t.count();
    }
    EXPECT_EQ(f.registry.expire(f.start + 61s), std::vector<std::string>{"100000100"});
    EXPECT_TRUE(closed(quiet_box));
    EXPECT_EQ(f.registry.find("100000100"), nullptr);
    EXPECT_NE(f.registry.find("100000200"), nullptr);
    EXPECT_EQ(f.registry.expire(f.start + 121s), std::vector<std::string>{"100000200"});
}

}  // namespace
}  // namespace norvale::server
