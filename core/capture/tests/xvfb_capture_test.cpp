// Capture under a real X server: painted colour fields go through a capturer
// and OpenH264 and come back out of the decoder as the same picture.
#include <xcb/xcb.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/log.hpp"
#include "core/capture/screen_capturer.hpp"
#include "core/capture/video_decoder.hpp"
#include "core/yuv/convert.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::capture {
namespace {

using namespace std::chrono_literals;

constexpr int kW = 640, kH = 480;

struct Field {
    std::int16_t x, y;
    std::uint16_t w, h;
    std::uint32_t rgb;
};

// Paints `fields` on `painter` and waits until the server has drawn them.
void paint(testing::ScreenPainter& painter, const std::vector<Field>& fields) {
    for (const Field& f : fields) {
        const xcb_rectangle_t r{f.x, f.y, f.w, f.h};
        painter.fill(f.rgb, {&r, 1});
    }
    painter.sync();
}

const std::vector<Field> kFields = {{0, 0, 320, 240, 0xE02020},
                                    {320, 0, 320, 240, 0x20C040},
                                    {0, 240, 320, 240, 0x2040E0},
                                    {320, 240, 320, 240, 0xF0F0F0},
                                    {100, 100, 64, 64, 0x808000}};

std::vector<std::uint8_t> expected_rgba(const std::vector<Field>& fields) {
    std::vector<std::uint8_t> rgba(std::size_t{kW} * kH * 4, 0);
    for (const Field& f : fields) {
        for (int y = f.y; y < f.y + f.h; ++y) {
            for (int x = f.x; x < f.x + f.w; ++x) {
                std::uint8_t* p = &rgba[(std::size_t(y) * kW + x) * 4];
                p[0] = (f.rgb >> 16) & 0xFF, p[1] = (f.rgb >> 8) & 0xFF, p[2] = f.rgb & 0xFF, p[3] = 255;
            }
        }
    }
    return rgba;
}

double psnr_rgb(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
    double error = 0;
    std::size_t n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (i % 4 == 3) continue;
        const double d = double(a[i]) - double(b[i]);
        error += d * d;
        ++n;
    }
    return error == 0 ? 99 : 10 * std::log10(255.0 * 255.0 * double(n) / error);
}

class XvfbCapture : public ::testing::TestWithParam<bool> {
protected:
    // With the parameter set, the server has no MIT-SHM: the fall-back path.
    XvfbCapture()
        : server_("640x480x24",
                  GetParam() ? std::vector<std::string>{"-extension", "MIT-SHM"} : std::vector<std::string>{}) {}
    testing::XvfbServer server_;
};

// The next frame within a few seconds, or nothing.
std::optional<EncodedFrame> wait_frame(ScreenCapturer& capturer) {
    for (int i = 0; i < 100; ++i) {
        auto frame = capturer.next_frame(30ms);
        EXPECT_TRUE(frame) << frame.error().full_text();
        if (!frame) return std::nullopt;
        if (frame->has_value()) return std::move(**frame);
    }
    return std::nullopt;
}

TEST_P(XvfbCapture, PaintedFieldsSurviveEncodeAndDecode) {
    ASSERT_TRUE(server_.running());
    testing::ScreenPainter painter;
    paint(painter, kFields);
    const auto monitors = platform::list_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    const std::string log_path = ::testing::TempDir() + "capture-" + (GetParam() ? "plain" : "shm") + ".log";
    std::remove(log_path.c_str());
    ASSERT_TRUE(log::open_file(log_path, UINTMAX_MAX));
    auto capturer = start_capture(monitors[0], CaptureSettings{kW, kH, 30, 4'000'000, false});
    ASSERT_TRUE(capturer) << capturer.error().full_text();
    EXPECT_EQ((*capturer)->encoder_name(),
              GetParam() ? "OpenH264 (yazılım, GetImage yakalama)" : "OpenH264 (yazılım, MIT-SHM yakalama)");
    // The log names the mechanism this system really captures with.
    std::ifstream log_file(log_path);
    const std::string lines{std::istreambuf_iterator<char>(log_file), {}};
    if (GetParam()) {
        EXPECT_THAT(lines, ::testing::HasSubstr("MIT-SHM yakalama kullanılamıyor ("));
        EXPECT_THAT(lines, ::testing::HasSubstr("); XCB GetImage yakalamaya geçiliyor"));
        EXPECT_THAT(lines, ::testing::HasSubstr("XCB GetImage yakalama başladı w=640 h=480"));
    } else {
        EXPECT_THAT(lines, ::testing::HasSubstr("MIT-SHM yakalama başladı w=640 h=480"));
        EXPECT_THAT(lines, ::testing::Not(::testing::HasSubstr("GetImage")));
    }
    auto decoder = VideoDecoder::create();
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> rgba;
    auto decode = [&](const EncodedFrame& frame) {
        auto picture = decoder->decode(frame.data);
        ASSERT_TRUE(picture) << picture.error().full_text();
        ASSERT_TRUE(picture->has_value());
        yuv::i420_to_rgba(**picture, rgba);
    };

    auto first = wait_frame(**capturer);
    ASSERT_TRUE(first);
    EXPECT_TRUE(first->keyframe);
    EXPECT_EQ(first->width, unsigned(kW));
    decode(*first);
    EXPECT_GT(psnr_rgb(rgba, expected_rgba(kFields)), 35.0);
    auto resend = wait_frame(**capturer);  // the new capturer's re-send
    ASSERT_TRUE(resend);
    decode(*resend);

    // One changed rectangle arrives as a new frame.
    auto changed = kFields;
    changed.push_back({400, 300, 80, 60, 0x10A0A0});
    paint(painter, {changed.back()});
    auto next = wait_frame(**capturer);
    ASSERT_TRUE(next);
    decode(*next);
    EXPECT_GT(psnr_rgb(rgba, expected_rgba(changed)), 35.0);

    // An unchanged screen then yields only the three refresh re-sends.
    int frames = 0;
    const auto end = std::chrono::steady_clock::now() + 1500ms;
    while (std::chrono::steady_clock::now() < end) {
        auto frame = (*capturer)->next_frame(30ms);
        ASSERT_TRUE(frame) << frame.error().full_text();
        if (frame->has_value()) {
            ++frames;
            decode(**frame);
        }
    }
    EXPECT_EQ(frames, 3);
    EXPECT_GT(psnr_rgb(rgba, expected_rgba(changed)), 35.0);
}

INSTANTIATE_TEST_SUITE_P(Capturers, XvfbCapture, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "PlainCopy" : "Duplication"; });

TEST(XvfbCaptureChoice, ForceGdiEvenWhenEmpty) {
    testing::XvfbServer server("640x480x24");
    ASSERT_TRUE(server.running());
    ::setenv("NORVALE_FORCE_GDI", "", 1);
    auto capturer = start_capture(platform::list_monitors().at(0), CaptureSettings{kW, kH, 30, 1'000'000, true});
    ::unsetenv("NORVALE_FORCE_GDI");
    ASSERT_TRUE(capturer) << capturer.error().full_text();
    EXPECT_EQ((*capturer)->encoder_name(), "OpenH264 (yazılım, GetImage yakalama)");
    EXPECT_TRUE(wait_frame(**capturer));
}

}  // namespace
}  // namespace norvale::capture
