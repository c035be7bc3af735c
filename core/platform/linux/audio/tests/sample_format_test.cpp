#include "core/platform/linux/audio/sample_format.hpp"

#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

namespace norvale::platform::linux_audio {
namespace {

TEST(SampleFormat, SixteenBitReadsScaleBy32768) {
    EXPECT_EQ(s16_to_float(-32768), -1.0F);
    EXPECT_EQ(s16_to_float(32767), 32767.0F / 32768.0F);
    EXPECT_EQ(s16_to_float(0), 0.0F);
}

TEST(SampleFormat, SixteenBitWritesClampScaleAndTruncate) {
    const struct {
        float in;
        std::int16_t out;
    } cases[] = {{1.0F, 32767},
                 {-1.0F, -32767},
                 {0.5F, 16383},
                 {1.5F, 32767},
                 {-2.0F, -32767},
                 {-0.5F, -16383},
                 {0.0F, 0},
                 {std::numeric_limits<float>::quiet_NaN(), 0},
                 {std::numeric_limits<float>::infinity(), 32767}};
    for (const auto& c : cases) EXPECT_EQ(float_to_s16(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace norvale::platform::linux_audio
