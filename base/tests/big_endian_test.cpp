#include "base/big_endian.hpp"

#include <array>
#include <cstdint>

#include <gtest/gtest.h>

namespace norvale::big_endian {
namespace {

// Each width with a top bit set (no sign or promotion trouble) and distinct
// bytes (no order mix-up).
TEST(BigEndian, LoadsAndStoresMostSignificantByteFirst) {
    const std::array<std::uint8_t, 2> b16{0x9A, 0x01};
    const std::array<std::uint8_t, 4> b32{0xF1, 0x02, 0x83, 0x04};
    const std::array<std::uint8_t, 8> b64{0x81, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0xF8};
    EXPECT_EQ(load16(b16), 0x9A01u);
    EXPECT_EQ(load32(b32), 0xF1028304u);
    EXPECT_EQ(load64(b64), 0x81020304050607F8u);

    std::array<std::uint8_t, 2> o16{};
    std::array<std::uint8_t, 4> o32{};
    std::array<std::uint8_t, 8> o64{};
    store16(o16, 0x9A01);
    store32(o32, 0xF1028304);
    store64(o64, 0x81020304050607F8);
    EXPECT_EQ(o16, b16);
    EXPECT_EQ(o32, b32);
    EXPECT_EQ(o64, b64);

    static_assert(load32(std::array<std::uint8_t, 4>{0xFF, 0xFF, 0xFF, 0xFF}) == 0xFFFFFFFFu);
}

}  // namespace
}  // namespace norvale::big_endian
