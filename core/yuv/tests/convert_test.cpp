#include "core/yuv/convert.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace norvale::yuv {
namespace {

std::vector<std::uint8_t> random_bytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::vector<std::uint8_t> bytes(size);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(generator());
    return bytes;
}

std::vector<std::uint8_t> solid_bgra(unsigned width, unsigned height, std::array<std::uint8_t, 4> pixel) {
    std::vector<std::uint8_t> bytes(std::size_t{width} * height * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 4) std::copy(pixel.begin(), pixel.end(), bytes.begin() + i);
    return bytes;
}

TEST(I420Buffer, RoundsDownToEvenWithNeutralPlanes) {
    const I420Buffer picture = i420_buffer_new(1921, 1081);
    EXPECT_EQ(picture.width, 1920u);
    EXPECT_EQ(picture.height, 1080u);
    ASSERT_EQ(picture.y.size(), 1920u * 1080);
    ASSERT_EQ(picture.u.size(), 960u * 540);
    ASSERT_EQ(picture.v.size(), 960u * 540);
    EXPECT_EQ(picture.y.front(), 0);
    EXPECT_EQ(picture.u.back(), 128);
    EXPECT_EQ(picture.v.front(), 128);
    EXPECT_TRUE(i420_buffer_new(1, 600).y.empty());
}

TEST(BgraToI420, KnownColours) {
    struct Case {
        std::array<std::uint8_t, 4> bgra;
        std::uint8_t y, u, v;
    };
    for (const Case& c : {Case{{255, 255, 255, 0}, 235, 127, 128}, Case{{0, 0, 0, 255}, 16, 128, 128},
                          Case{{0, 0, 255, 255}, 63, 102, 240}}) {
        for (SimdLevel level : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2}) {
            I420Buffer picture = i420_buffer_new(64, 4);
            bgra_to_i420(solid_bgra(64, 4, c.bgra), 64, 4, 256, picture, {.threads = 1, .simd = level});
            EXPECT_EQ(picture.y[37], c.y);
            EXPECT_EQ(picture.u[20], c.u);
            EXPECT_EQ(picture.v[31], c.v);
        }
    }
}

TEST(I420ToRgba, KnownColours) {
    struct Case {
        std::uint8_t y, u, v;
        std::array<std::uint8_t, 4> rgba;
    };
    for (const Case& c : {Case{16, 128, 128, {0, 0, 0, 255}}, Case{235, 128, 128, {255, 255, 255, 255}},
                          Case{63, 102, 240, {255, 1, 0, 255}}}) {
        for (SimdLevel level : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2}) {
            const std::vector<std::uint8_t> y(40 * 2, c.y), u(20, c.u), v(20, c.v);
            std::vector<std::uint8_t> rgba;
            i420_to_rgba(
                {.y = y, .u = u, .v = v, .y_stride = 40, .u_stride = 20, .v_stride = 20, .width = 40, .height = 2},
                rgba, {.threads = 1, .simd = level});
            ASSERT_EQ(rgba.size(), 40u * 2 * 4);
            for (std::size_t i = 0; i < rgba.size(); i += 4) {
                ASSERT_EQ((std::array{rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]}), c.rgba) << i;
            }
        }
    }
}

TEST(BgraToI420, SameSizeTakesOwnPixelsAndBlockMeans) {
    // Two columns differing only in red: each luma from its own pixel, the
    // chroma from the rounded mean of the block.
    std::vector<std::uint8_t> source = {0, 0, 10, 0, 0, 0, 13, 0,  //
                                        0, 0, 10, 0, 0, 0, 13, 0};
    I420Buffer picture = i420_buffer_new(2, 2);
    bgra_to_i420(source, 2, 2, 8, picture, {.threads = 1, .simd = SimdLevel::scalar});
    EXPECT_EQ(picture.y[0], ((47 * 10 + 128) >> 8) + 16);
    EXPECT_EQ(picture.y[1], ((47 * 13 + 128) >> 8) + 16);
    const int mean_red = (10 + 13 + 10 + 13 + 2) >> 2;
    EXPECT_EQ(picture.v[0], ((112 * mean_red + 128) >> 8) + 128);
}

TEST(SampleMap, DownAndUpScaling) {
    const SampleMap down = sample_map(3840, 1920);
    EXPECT_EQ(down[0], (std::pair<std::uint32_t, std::uint32_t>{0, 1}));
    EXPECT_EQ(down[1919], (std::pair<std::uint32_t, std::uint32_t>{3838, 3839}));
    const SampleMap up = sample_map(800, 1000);
    EXPECT_EQ(up[999], (std::pair<std::uint32_t, std::uint32_t>{799, 799}));
    const SampleMap same = sample_map(7, 7);
    EXPECT_EQ(same[5], (std::pair<std::uint32_t, std::uint32_t>{5, 5}));
}

TEST(Bands, RowPairsPerWorker) {
    EXPECT_EQ(conversion_thread_count(0), 4u);
    EXPECT_EQ(conversion_thread_count(3), 3u);
    EXPECT_EQ(conversion_thread_count(16), 8u);

    const auto one = i420_bands(1080, 1);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].end, 1080u);
    const auto eight = i420_bands(1080, 8);
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight[0].end - eight[0].begin, 136u);
    EXPECT_EQ(eight[7].end - eight[7].begin, 128u);
    EXPECT_TRUE(i420_bands(0, 8).empty());

    const auto single_row = rgba_bands(1, 8);
    ASSERT_EQ(single_row.size(), 1u);
    EXPECT_EQ(single_row[0].end, 1u);
}

// Every SIMD path and thread count must give the scalar reference's bytes,
// with and without scaling, on sizes that leave tails after the vector steps.
TEST(BgraToI420, EveryPathMatchesReference) {
    struct Size {
        unsigned sw, sh, dw, dh;
    };
    unsigned seed = 1;
    for (const Size& s :
         {Size{1, 1, 2, 2}, Size{2, 2, 2, 2}, Size{34, 6, 34, 6}, Size{97, 31, 96, 30}, Size{131, 77, 131, 77},
          Size{1920, 1080, 1366, 768}, Size{640, 360, 1001, 563}, Size{67, 19, 66, 18}, Size{198, 10, 198, 10}}) {
        const unsigned stride = s.sw * 4 + 12;  // padded rows catch stride mistakes
        const std::vector<std::uint8_t> source = random_bytes(std::size_t{stride} * s.sh, seed++);
        I420Buffer reference = i420_buffer_new(s.dw, s.dh);
        bgra_to_i420(source, s.sw, s.sh, stride, reference, {.threads = 1, .simd = SimdLevel::scalar});
        for (SimdLevel level : {SimdLevel::scalar, SimdLevel::sse2, SimdLevel::avx2}) {
            if (!simd_supported(level)) continue;
            for (unsigned threads : {1u, 3u, 8u}) {
                I420Buffer picture = i420_buffer_new(s.dw, s.dh);
                bgra_to_i420(source, s.sw, s.sh, stride, picture, {.threads = threads, .simd = level});
                EXPECT_EQ(picture.y, reference.y) << s.sw << "x" << s.sh << " level " << int(level);
                EXPECT_EQ(picture.u, reference.u) << s.sw << "x" << s.sh << " level " << int(level);
                EXPECT_EQ(picture.v, reference.v) << s.sw << "x" << s.sh << " level " << int(level);
            }
        }
    }
}

// A conversion of only the changed rows must leave the picture a full
// conversion gives: a change in any single source row, at either edge or in
// between, with odd and scaled sizes, alone or among many.
TEST(BgraToI420, ChangedRowsGiveTheFullConversion) {
    struct Size {
        unsigned sw, sh, dw, dh;
    };
    unsigned seed = 20;
    for (const Size& s : {Size{34, 6, 34, 6}, Size{131, 77, 131, 77}, Size{97, 31, 64, 20}, Size{40, 9, 80, 18},
                          Size{640, 360, 640, 360}}) {
        const unsigned stride = s.sw * 4;
        const std::vector<std::uint8_t> before = random_bytes(std::size_t{stride} * s.sh, seed++);
        I420Buffer held = i420_buffer_new(s.dw, s.dh);
        bgra_to_i420(before, s.sw, s.sh, stride, held);
        for (unsigned row = 0; row < s.sh; ++row) {
            for (unsigned column : {0u, s.sw - 1}) {
                std::vector<std::uint8_t> after = before;
                after[std::size_t{row} * stride + std::size_t{column} * 4 + row % 3] ^= 0x5A;
                std::vector<std::uint8_t> changed(s.sh, 0);
                changed[row] = 1;
                I420Buffer picture = held;
                bgra_to_i420_changed(after, s.sw, s.sh, stride, changed, picture);
                I420Buffer full = i420_buffer_new(s.dw, s.dh);
                bgra_to_i420(after, s.sw, s.sh, stride, full);
                ASSERT_EQ(picture.y, full.y) << s.sw << "x" << s.sh << " row " << row << " column " << column;
                ASSERT_EQ(picture.u, full.u) << s.sw << "x" << s.sh << " row " << row << " column " << column;
                ASSERT_EQ(picture.v, full.v) << s.sw << "x" << s.sh << " row " << row << " column " << column;
            }
        }
        // Most rows changed, spread over every worker; missing flags count as changed.
        const std::vector<std::uint8_t> after = random_bytes(before.size(), seed++);
        std::vector<std::uint8_t> changed(s.sh / 2 + 1, 1);
        changed[s.sh / 4] = 0;
        std::vector<std::uint8_t> expected = after;
        std::copy_n(before.begin() + std::size_t{s.sh / 4} * stride, stride,
                    expected.begin() + std::size_t{s.sh / 4} * stride);
        for (unsigned threads : {1u, 8u}) {
            I420Buffer picture = held;
            bgra_to_i420_changed(expected, s.sw, s.sh, stride, changed, picture, {.threads = threads});
            I420Buffer full = i420_buffer_new(s.dw, s.dh);
            bgra_to_i420(expected, s.sw, s.sh, stride, full);
            EXPECT_EQ(picture.y, full.y) << s.sw << "x" << s.sh << " threads " << threads;
            EXPECT_EQ(picture.u, full.u) << s.sw << "x" << s.sh << " threads " << threads;
            EXPECT_EQ(picture.v, full.v) << s.sw << "x" << s.sh << " threads " << threads;
        }
    }
}

TEST(BgraToI420, ChangedRowPairs) {
    const std::vector<std::uint8_t> none(10, 0);
    EXPECT_TRUE(changed_row_pairs(none, 10, 10).empty());
    std::vector<std::uint8_t> last(10, 0);
    last[9] = 1;
    EXPECT_EQ(changed_row_pairs(last, 10, 10), (std::vector<unsigned>{8}));
    EXPECT_EQ(changed_row_pairs(last, 10, 20), (std::vector<unsigned>{18}));  // scaled up: the last rows sample it
    EXPECT_EQ(changed_row_pairs(std::vector<std::uint8_t>(4, 0), 10, 10), (std::vector<unsigned>{4, 6, 8}));
}

// The vector kernels reach the reference's rounding through exact tricks
// (signed bytes, rounding multiplies); values at the ends of the byte range
// and around 128 are where such tricks break.
TEST(BgraToI420, ExtremeValuesMatchReference) {
    const std::array<std::uint8_t, 10> values = {0, 1, 2, 126, 127, 128, 129, 253, 254, 255};
    std::mt19937 generator(9);
    std::vector<std::uint8_t> source(std::size_t{96} * 16 * 4);
    for (auto& b : source) b = values[generator() % values.size()];
    I420Buffer reference = i420_buffer_new(96, 16);
    bgra_to_i420(source, 96, 16, 96 * 4, reference, {.threads = 1, .simd = SimdLevel::scalar});
    for (SimdLevel level : {SimdLevel::sse2, SimdLevel::avx2}) {
        if (!simd_supported(level)) continue;
        I420Buffer picture = i420_buffer_new(96, 16);
        bgra_to_i420(source, 96, 16, 96 * 4, picture, {.threads = 1, .simd = level});
        EXPECT_EQ(picture.y, reference.y) << "level " << int(level);
        EXPECT_EQ(picture.u, reference.u) << "level " << int(level);
        EXPECT_EQ(picture.v, reference.v) << "level " << int(level);
    }
}

TEST(I420ToRgba, EveryPathMatchesReference) {
    unsigned seed = 100;
    for (auto [w, h] : {std::pair{1u, 1u}, {7u, 3u}, {33u, 17u}, {130u, 9u}, {1921u, 41u}}) {
        const unsigned ys = w + 5, cs = (w + 1) / 2 + 3;
        const auto y = random_bytes(std::size_t{ys} * h, seed++);
        const auto u = random_bytes(std::size_t{cs} * ((h + 1) / 2), seed++);
        const auto v = random_bytes(std::size_t{cs} * ((h + 1) / 2), seed++);
        const I420View picture{
            .y = y, .u = u, .v = v, .y_stride = ys, .u_stride = cs, .v_stride = cs, .width = w, .height = h};
        std::vector<std::uint8_t> reference;
        i420_to_rgba(picture, reference, {.threads = 1, .simd = SimdLevel::scalar});
        for (SimdLevel level : {SimdLevel::sse2, SimdLevel::avx2}) {
            if (!simd_supported(level)) continue;
            for (unsigned threads : {1u, 4u}) {
                std::vector<std::uint8_t> rgba(3, 7);  // a stale, wrongly sized buffer
                i420_to_rgba(picture, rgba, {.threads = threads, .simd = level});
                EXPECT_EQ(rgba, reference) << w << "x" << h << " level " << int(level);
            }
        }
    }
}

TEST(Conversion, RoundTripStaysClose) {
    const auto source = random_bytes(64 * 64 * 4, 7);
    std::vector<std::uint8_t> smooth(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) smooth[i] = static_cast<std::uint8_t>(40 + (i / 4 / 64) * 2);
    I420Buffer picture = i420_buffer_new(64, 64);
    bgra_to_i420(smooth, 64, 64, 256, picture);
    std::vector<std::uint8_t> rgba;
    i420_to_rgba(i420_view(picture), rgba);
    for (std::size_t p = 0; p < 64 * 64; ++p) {
        EXPECT_NEAR(rgba[p * 4 + 0], smooth[p * 4 + 2], 3);
        EXPECT_NEAR(rgba[p * 4 + 1], smooth[p * 4 + 1], 3);
        EXPECT_NEAR(rgba[p * 4 + 2], smooth[p * 4 + 0], 3);
    }
}

}  // namespace
}  // namespace norvale::yuv
