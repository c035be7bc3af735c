#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "core/capture/video_decoder.hpp"
#include "core/capture/video_encoder.hpp"

namespace norvale::capture {
namespace {

// A picture with smooth gradients and a block that moves with `phase`.
yuv::I420Buffer test_picture(unsigned width, unsigned height, unsigned phase) {
    yuv::I420Buffer picture = yuv::i420_buffer_new(width, height);
    for (unsigned r = 0; r < picture.height; ++r) {
        for (unsigned c = 0; c < picture.width; ++c) {
            const bool block = c >= phase * 8 && c < phase * 8 + 32 && r >= 16 && r < 48;
            picture.y[r * picture.width + c] = static_cast<std::uint8_t>(block ? 220 : 32 + (r + c) % 160);
        }
    }
    return picture;
}

double psnr(const std::vector<std::uint8_t>& a, std::span<const std::uint8_t> b, unsigned width, unsigned height,
            unsigned stride_b) {
    double error = 0;
    for (unsigned r = 0; r < height; ++r) {
        for (unsigned c = 0; c < width; ++c) {
            const double d = double(a[r * width + c]) - double(b[r * stride_b + c]);
            error += d * d;
        }
    }
    const double mse = error / (double(width) * height);
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST(VideoEncoder, ThreadCount) {
    EXPECT_EQ(encoder_thread_count(0), 2u);
    EXPECT_EQ(encoder_thread_count(3), 3u);
    EXPECT_EQ(encoder_thread_count(16), 4u);
}

TEST(VideoEncoder, KeyFramesAndDecodableStream) {
    auto encoder = VideoEncoder::create(320, 240, 30, 2'000'000);
    ASSERT_TRUE(encoder) << encoder.error().full_text();
    auto decoder = VideoDecoder::create();
    ASSERT_TRUE(decoder) << decoder.error().full_text();

    std::vector<bool> keyframes;
    for (unsigned i = 0; i < 4; ++i) {
        if (i == 2) encoder->request_keyframe();
        const yuv::I420Buffer picture = test_picture(320, 240, i);
        auto encoded = encoder->encode(picture);
        ASSERT_TRUE(encoded) << encoded.error().full_text();
        ASSERT_TRUE(encoded->has_value());
        const auto& bytes = (**encoded).bytes;
        ASSERT_GE(bytes.size(), 4u);
        EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 4)),
                  (std::vector<std::uint8_t>{0, 0, 0, 1}));  // Annex B start code
        keyframes.push_back((**encoded).keyframe);
        auto decoded = decoder->decode(bytes);
        ASSERT_TRUE(decoded) << decoded.error().full_text();
        ASSERT_TRUE(decoded->has_value());
        EXPECT_EQ((**decoded).width, 320u);
        EXPECT_EQ((**decoded).height, 240u);
        EXPECT_GT(psnr(picture.y, (**decoded).y, 320, 240, (**decoded).y_stride), 35.0);
    }
    EXPECT_EQ(keyframes, (std::vector<bool>{true, false, true, false}));
}

TEST(VideoEncoder, SizeLimitsAndReinitialisation) {
    struct Case {
        unsigned width, height;
        bool accepted;
    };
    for (const Case& c : {Case{4096, 2304, false}, Case{3840, 2160, true}, Case{2160, 3840, true}}) {
        auto encoder = VideoEncoder::create(c.width, c.height, 30, 8'000'000);
        ASSERT_TRUE(encoder);
        auto encoded = encoder->encode(yuv::i420_buffer_new(c.width, c.height));
        EXPECT_EQ(bool(encoded), c.accepted) << c.width << "x" << c.height;
        if (!c.accepted) {
            EXPECT_EQ(encoded.error().full_text(), "Encoder max resolution 3840x2160 horizontal or 2160x3840 vertical");
            EXPECT_FALSE(encoder->encode(yuv::i420_buffer_new(c.width, c.height)));  // every later call too
        }
    }
    // A picture of another size re-initialises and starts with a key frame.
    auto encoder = VideoEncoder::create(320, 240, 30, 1'000'000);
    ASSERT_TRUE(encoder);
    ASSERT_TRUE(encoder->encode(test_picture(320, 240, 0)));
    ASSERT_TRUE(encoder->encode(test_picture(320, 240, 1)));
    auto resized = encoder->encode(test_picture(640, 360, 2));
    ASSERT_TRUE(resized && resized->has_value()) << (resized ? "" : resized.error().full_text());
    EXPECT_TRUE((**resized).keyframe);
}

// The nal_unit_type of every NAL unit of an Annex B stream, in order.
std::vector<int> nal_types(const std::vector<std::uint8_t>& bytes) {
    std::vector<int> types;
    for (std::size_t i = 0; i + 3 < bytes.size(); ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 1) types.push_back(bytes[i + 3] & 0x1F);
    }
    return types;
}

TEST(VideoEncoder, OneSlicePerThreadAndTheSameStreamEveryRun) {
    // Busy texture on top, flat below: slices of equal rows take unequal time,
    // which is what would make time-based slice borders move between runs.
    auto picture = [](unsigned phase) {
        yuv::I420Buffer p = test_picture(640, 480, phase);
        for (unsigned r = 0; r < 240; ++r) {
            for (unsigned c = 0; c < 640; ++c) {
                p.y[r * 640 + c] = static_cast<std::uint8_t>((r * 31 + c * 17 + phase * 7) * (c ^ r));
            }
        }
        return p;
    };
    auto encode_run = [&] {
        auto encoder = VideoEncoder::create(640, 480, 60, 4'000'000);
        EXPECT_TRUE(encoder);
        std::vector<std::vector<std::uint8_t>> frames;
        for (unsigned i = 0; i < 12 && encoder; ++i) {
            auto encoded = encoder->encode(picture(i));
            EXPECT_TRUE(encoded) << encoded.error().full_text();
            frames.push_back(encoded && encoded->has_value() ? (**encoded).bytes : std::vector<std::uint8_t>{});
        }
        return std::pair{frames, encoder ? encoder->threads() : 0u};
    };
    const auto [first, threads] = encode_run();
    const auto [second, _] = encode_run();
    EXPECT_EQ(first, second);

    ASSERT_FALSE(first.empty());
    const std::vector<int> key = nal_types(first[0]);
    EXPECT_EQ(std::count(key.begin(), key.end(), 5), static_cast<std::ptrdiff_t>(threads));  // IDR slices
    for (std::size_t i = 1; i < first.size(); ++i) {
        const std::vector<int> types = nal_types(first[i]);
        if (types.empty()) continue;  // skipped by rate control
        EXPECT_EQ(std::count(types.begin(), types.end(), 1), static_cast<std::ptrdiff_t>(threads)) << "frame " << i;
    }
}

// Records the calls the wrapper makes, for the orders OpenH264 cannot show.
class RecordingEncoder : public ISVCEncoder {
public:
    std::vector<std::string> calls;
    std::vector<std::pair<ENCODER_OPTION, int>> bitrates;
    EVideoFrameType next_type = videoFrameTypeIDR;
    std::vector<unsigned char> nal{0, 0, 0, 1, 0x65, 0x88};
    int nal_length = 6;

    int EXTAPI Initialize(const SEncParamBase*) override { return record("Initialize"); }
    int EXTAPI InitializeExt(const SEncParamExt*) override { return record("InitializeExt"); }
    int EXTAPI GetDefaultParams(SEncParamExt*) override { return 0; }
    int EXTAPI Uninitialize() override { return 0; }
    int EXTAPI EncodeFrame(const SSourcePicture*, SFrameBSInfo* info) override {
        record("EncodeFrame");
        info->eFrameType = next_type;
        info->iLayerNum = next_type == videoFrameTypeSkip ? 0 : 1;
        info->sLayerInfo[0].iNalCount = 1;
        info->sLayerInfo[0].pNalLengthInByte = &nal_length;
        info->sLayerInfo[0].pBsBuf = nal.data();
        return 0;
    }
    int EXTAPI EncodeParameterSets(SFrameBSInfo*) override { return 0; }
    int EXTAPI ForceIntraFrame(bool, int) override { return record("ForceIntraFrame"); }
    int EXTAPI SetOption(ENCODER_OPTION option, void* value) override {
        if (option == ENCODER_OPTION_BITRATE || option == ENCODER_OPTION_MAX_BITRATE) {
            bitrates.emplace_back(option, static_cast<SBitrateInfo*>(value)->iBitrate);
        }
        return record("SetOption");
    }
    int EXTAPI GetOption(ENCODER_OPTION, void*) override { return 0; }

private:
    int record(std::string call) {
        calls.push_back(std::move(call));
        return 0;
    }
};

void no_delete(ISVCEncoder*) {}

TEST(VideoEncoder, CallOrderBitrateAndSkippedFrames) {
    RecordingEncoder fake;
    VideoEncoder encoder(EncoderInstance(&fake, no_delete), 64, 64, 30, 500'000, 2);
    ASSERT_TRUE(encoder.encode(yuv::i420_buffer_new(64, 64)));
    ASSERT_GE(fake.calls.size(), 2u);
    EXPECT_EQ(fake.calls[0], "ForceIntraFrame");
    EXPECT_EQ(fake.calls[1], "InitializeExt");

    encoder.set_bitrate(500'000);
    EXPECT_TRUE(fake.bitrates.empty());
    encoder.set_bitrate(1'000'000);
    EXPECT_EQ(fake.bitrates, (std::vector<std::pair<ENCODER_OPTION, int>>{{ENCODER_OPTION_MAX_BITRATE, 1'500'000},
                                                                          {ENCODER_OPTION_BITRATE, 1'000'000}}));
    EXPECT_EQ(encoder.bitrate(), 1'000'000u);
    encoder.set_bitrate(4'000'000'000u);
    EXPECT_EQ(fake.bitrates[2].second, 2147483647);

    fake.next_type = videoFrameTypeSkip;
    auto skipped = encoder.encode(yuv::i420_buffer_new(64, 64));
    ASSERT_TRUE(skipped);
    EXPECT_FALSE(skipped->has_value());
    fake.next_type = videoFrameTypeI;
    auto intra = encoder.encode(yuv::i420_buffer_new(64, 64));
    ASSERT_TRUE(intra && intra->has_value());
    EXPECT_TRUE((**intra).keyframe);
    EXPECT_EQ((**intra).bytes, fake.nal);
}

TEST(VideoDecoder, GarbageIsADecodeError) {
    auto decoder = VideoDecoder::create();
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> garbage(200, 0xAB);
    garbage[0] = 0, garbage[1] = 0, garbage[2] = 0, garbage[3] = 1, garbage[4] = 0x65;
    auto decoded = decoder->decode(garbage);
    // OpenH264 either refuses it or waits for a picture; it never yields one.
    if (decoded) {
        EXPECT_FALSE(decoded->has_value());
    } else {
        EXPECT_EQ(decoded.error().full_text().rfind("çözme hatası: ", 0), 0u);
    }
    EXPECT_EQ(err_decode("x").full_text(), "çözme hatası: x");
}

}  // namespace
}  // namespace norvale::capture
