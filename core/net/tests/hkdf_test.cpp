#include "core/net/hkdf.hpp"

#include <gtest/gtest.h>

#include <numeric>

#include "core/net/tests/hex.hpp"

namespace norvale::net {
namespace {

using testing::from_hex;

std::vector<std::uint8_t> run(std::uint8_t first, std::size_t count) {
    std::vector<std::uint8_t> bytes(count);
    std::iota(bytes.begin(), bytes.end(), first);
    return bytes;
}

// The SHA-256 test cases of RFC 5869, appendix A.
TEST(Hkdf, MatchesTheRfcTestVectors) {
    struct Case {
        std::vector<std::uint8_t> ikm, salt, info;
        std::string_view okm;
    };
    const Case cases[] = {
        {std::vector<std::uint8_t>(22, 0x0b), run(0x00, 13), run(0xf0, 10),
         "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865"},
        {run(0x00, 80), run(0x60, 80), run(0xb0, 80),
         "b11e398dc80327a1c8e7f78c596a49344f012eda2d4efad8a050cc4c19afa97c59045a99cac7827271cb41"
         "c65e590e09da3275600c2f09b8367793a9aca3db71cc30c58179ec3e87c14c01d5c1f3434f1d87"},
        {std::vector<std::uint8_t>(22, 0x0b),
         {},
         {},
         "8da4e775a563c18f715f802a063c5a31b8a11f5c5ee1879ec3454e5f3c738d2d9d201395faa4b61a96c8"},
    };
    for (const Case& c : cases) {
        const auto expected = from_hex(c.okm);
        EXPECT_EQ(hkdf_sha256(c.salt, c.ikm, c.info, expected.size()), expected) << c.okm;
    }
}

}  // namespace
}  // namespace norvale::net
