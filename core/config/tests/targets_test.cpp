#include "core/config/targets.hpp"

#include <gtest/gtest.h>

#include "core/config/config.hpp"

namespace norvale::config {
namespace {

TEST(ParseTarget, NineDigitsWithBlanksOrHyphensAreAnId) {
    using K = ConnectTarget::Kind;
    struct Case {
        std::string_view typed;
        ConnectTarget expected;
    };
    for (const auto& c : {
             Case{"123-456-789", {K::id, "123456789"}},
             Case{"123 456 789", {K::id, "123456789"}},
             Case{"  123456789 ", {K::id, "123456789"}},
             Case{"12345678", {K::address, "12345678"}},
             Case{"1234567890", {K::address, "1234567890"}},
             Case{"12345678a9", {K::address, "12345678a9"}},
             Case{"123.456.789", {K::address, "123.456.789"}},
             Case{"123\t456789", {K::address, "123\t456789"}},
             Case{"１２３４５６７８９", {K::address, "１２３４５６７８９"}},
             Case{" 192.168.1.20:24318 ", {K::address, "192.168.1.20:24318"}},
             Case{"   ", {K::address, ""}},
         }) {
        EXPECT_EQ(parse_target(c.typed), c.expected) << c.typed;
    }
    EXPECT_EQ(target_display_text(parse_target("123456789")), "123 456 789");
    EXPECT_EQ(target_display_text(parse_target(" ofis:1 ")), "ofis:1");
}

TEST(SavedDevices, AreFoundByNormalisedTarget) {
    std::vector<SavedDevice> devices(3);
    devices[0].target = "Ofis-PC";
    devices[1].target = " 123 456 789 ";
    devices[2].target = "123456789";
    EXPECT_EQ(kayitli_cihazi_bul(devices, "123456789"), &devices[1]);
    EXPECT_EQ(kayitli_cihazi_bul(devices, "ofis-pc"), &devices[0]);
    EXPECT_EQ(kayitli_cihazi_bul(devices, "123-456-789"), nullptr);
    kayitli_cihazi_bul(devices, "OFIS-pc")->favorite = true;
    EXPECT_TRUE(devices[0].favorite);
}

TEST(SavedDevices, EmptyObjectReadsAsDefaults) {
    const auto c = config_from_json(R"({"devices": [{}], "recent": [{"target": "1", "name": "a", "os": ""}]})");
    ASSERT_TRUE(c.has_value()) << c.error().full_text();
    EXPECT_EQ(c->devices.at(0), SavedDevice{});
    EXPECT_EQ(c->recent.at(0), (RecentEntry{"1", "a", ""}));
}

}  // namespace
}  // namespace norvale::config
