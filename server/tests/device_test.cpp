#include "server/device.hpp"

#include <gtest/gtest.h>

namespace norvale::server {
namespace {

TEST(DeviceId, OnlyTheFormDevicesDrawIsAccepted) {
    struct Case {
        std::string_view text;
        std::optional<DeviceNumber> number;
    };
    const Case cases[] = {
        {"812538896", 812538896},
        {"100000000", 100000000},
        {"999999999", 999999999},
        {"0812538896", std::nullopt},  // a leading zero would be a second spelling of 812538896
        {"081253889", std::nullopt},
        {"099999999", std::nullopt},
        {"99999999", std::nullopt},
        {"1000000000", std::nullopt},
        {"+81253889", std::nullopt},
        {"-81253889", std::nullopt},
        {" 812538896", std::nullopt},
        {"812538896 ", std::nullopt},
        {"81253889a", std::nullopt},
        {"812 38896", std::nullopt},
        {"８１２５３８８９６", std::nullopt},  // full-width digits
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(canonical_device_id(c.text), c.number) << c.text;
        if (c.number) {
            EXPECT_EQ(device_id_text(*c.number), c.text);
        }
    }
}

}  // namespace
}  // namespace norvale::server
