#include "core/config/helpers.hpp"

#include <regex>
#include <set>

#include <gtest/gtest.h>

namespace norvale::config {
namespace {

TEST(NormalizeTarget, DigitsLoseBlanksEverythingElseIsLowerCased) {
    struct Case {
        std::string_view in, out;
    };
    for (const auto& c : {Case{"  123 456 789 ", "123456789"}, Case{"123-456-789", "123-456-789"},
                          Case{" Ofis-PC\t", "ofis-pc"}, Case{"", ""}, Case{" \u3000 ", ""}, Case{"ÇALIŞMA", "çalişma"},
                          Case{"192.168.1.20:24318", "192.168.1.20:24318"}}) {
        EXPECT_EQ(normalize_target(c.in), c.out) << c.in;
    }
}

TEST(Passwords, OneTimePasswordsUseTheAlphabetOnly) {
    const std::regex allowed("[abcdefghjkmnpqrstuvwxyz23456789]{8}");
    std::set<std::string> seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string p = random_password();
        ASSERT_TRUE(std::regex_match(p, allowed)) << p;
        seen.insert(p);
    }
    EXPECT_GT(seen.size(), 1990u);
}

TEST(Passwords, DigestIsOverTheLabelAndTheTrimmedPassword) {
    // Reference values from Python's hashlib over b"norvale-parola" + password.
    EXPECT_EQ(password_key("abc"), "a1769e5a5f9e3309cbc3737055e0e3f1e5643e4c693d8f8f3fbeda375284b7b7");
    EXPECT_EQ(password_key(" \tabc\n"), password_key("abc"));
    EXPECT_EQ(password_key("   "), "7c562b6aa5ac92e49a040ac5bea40d77de0c28afbd0f8e8b6c1900834825c38f");
    EXPECT_EQ(password_key("\u00a0Şifre"), "ff3a72623243133097e388536168bdb1f152223c1a046e6c36d071a3341afdcf");
}

TEST(RandomValues, HaveTheirFormsAndDiffer) {
    const std::regex hex16("[0-9a-f]{16}");
    const std::regex hex64("[0-9a-f]{64}");
    const std::regex id("[1-9][0-9]{8}");
    EXPECT_TRUE(std::regex_match(new_saved_device_key(), hex16));
    EXPECT_TRUE(std::regex_match(random_secret(), hex64));
    EXPECT_TRUE(std::regex_match(random_device_id(), id));
    EXPECT_NE(random_secret(), random_secret());
    EXPECT_NE(new_saved_device_key(), new_saved_device_key());
}

TEST(DeviceName, ComesFromComputerNameOrTheHostName) {
    ::setenv("COMPUTERNAME", " Masa ", 1);
    EXPECT_EQ(device_name(), " Masa ");  // taken unchanged
    ::setenv("COMPUTERNAME", "", 1);
    EXPECT_EQ(device_name(), "norvale");
    ::unsetenv("COMPUTERNAME");
    EXPECT_FALSE(device_name().empty());
    EXPECT_EQ(clean_host_name("masa.local.local\n"), "masa");
    EXPECT_EQ(clean_host_name(" .local "), "norvale");
    EXPECT_EQ(clean_host_name("ad\xff"), "norvale");
}

TEST(UnixTime, IsZeroBefore1970) {
    using namespace std::chrono;
    EXPECT_EQ(unix_seconds(system_clock::time_point(seconds(-5))), 0u);
    EXPECT_EQ(unix_seconds(system_clock::time_point(milliseconds(1700000000999))), 1700000000u);
    EXPECT_GT(unix_now(), 1700000000u);
}

}  // namespace
}  // namespace norvale::config
