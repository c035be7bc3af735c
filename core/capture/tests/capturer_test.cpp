// The capturers over scripted platform fakes: the pacing rules as the
// capture thread sees them, duplication loss, the plain copy's pacing and
// the encoders' names.
#include <gtest/gtest.h>

#include <deque>

#include "core/capture/dxgi_capturer.hpp"
#include "core/capture/gdi_capturer.hpp"
#include "core/capture/video_decoder.hpp"
#include "core/dil/dil.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/monitor.hpp"

namespace norvale::capture {
namespace {

using namespace std::chrono_literals;
using platform::DuplicatedFrame;
using testing::checked;
using testing::monitor;

constexpr std::uint32_t width = 64, height = 48;

std::vector<std::uint8_t> picture_of(std::uint8_t shade) {
    std::vector<std::uint8_t> p(width * height * 4);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(shade + i % 13);
    return p;
}

struct Script {
    std::deque<Result<DuplicatedFrame>> frames;  // then time-outs
    std::vector<std::uint8_t> image = picture_of(10);
    int duplicates = 0;
    int acquires = 0;
    bool refuse_duplicate = false;
};

// A new image, changed in `rows` (all of them unless given).
DuplicatedFrame new_image(std::vector<platform::RowSpan> rows = {{0, height}}) {
    DuplicatedFrame f;
    f.status = DuplicatedFrame::Status::frame;
    f.new_image = true;
    f.changed_rows = std::move(rows);
    return f;
}

DuplicatedFrame with_status(DuplicatedFrame::Status status) {
    DuplicatedFrame f;
    f.status = status;
    return f;
}

class FakeDuplication : public platform::DesktopDuplication {
public:
    explicit FakeDuplication(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    std::pair<std::uint32_t, std::uint32_t> size() const override { return {width, height}; }
    Result<DuplicatedFrame> acquire_next_frame(std::chrono::milliseconds, std::vector<std::uint8_t>& picture) override {
        ++s_->acquires;
        if (s_->frames.empty()) return with_status(DuplicatedFrame::Status::timeout);
        auto next = std::move(s_->frames.front());
        s_->frames.pop_front();
        if (next && next->new_image) picture = s_->image;
        return next;
    }

private:
    std::shared_ptr<Script> s_;
};

class FakeDevice : public platform::DuplicationDevice {
public:
    explicit FakeDevice(std::shared_ptr<Script> s) : s_(std::move(s)) {}
    Result<std::unique_ptr<platform::DesktopDuplication>> duplicate_output(const platform::MonitorInfo&) override {
        ++s_->duplicates;
        if (s_->refuse_duplicate) return fail("Ekran bulunamadı");
        return std::unique_ptr<platform::DesktopDuplication>(std::make_unique<FakeDuplication>(s_));
    }

private:
    std::shared_ptr<Script> s_;
};

const CaptureSettings settings{width, height, 30, 1'000'000, true};

std::unique_ptr<DxgiCapturer> dxgi(const std::shared_ptr<Script>& script) {
    return checked(DxgiCapturer::create(monitor(0, width, height), settings, std::make_unique<FakeDevice>(script)));
}

bool sent(const Result<std::optional<EncodedFrame>>& r) {
    EXPECT_TRUE(r) << r.error().full_text();
    return r && r->has_value();
}

TEST(DxgiCapturer, FirstPictureIsSentTwiceThenOnlyRefreshes) {
    auto script = std::make_shared<Script>();
    script->frames.push_back(new_image());
    auto capturer = dxgi(script);
    EXPECT_EQ(capturer->frame_size(), (std::pair<std::uint32_t, std::uint32_t>{width, height}));
    EXPECT_EQ(capturer->encoder_name(), "OpenH264 (yazılım, MIT-SHM yakalama)");

    auto first = capturer->next_frame(30ms);
    ASSERT_TRUE(sent(first));
    EXPECT_TRUE((**first).keyframe);
    EXPECT_EQ((**first).width, width);
    const int acquires = script->acquires;
    EXPECT_TRUE(sent(capturer->next_frame(30ms)));  // the re-send flag, without capturing
    EXPECT_EQ(script->acquires, acquires);

    // An unchanged desktop: three refreshes, each more than 250 ms apart, then silence.
    int refreshes = 0;
    const auto end = Clock::now() + 1300ms;
    auto last = Clock::now();
    while (Clock::now() < end) {
        if (sent(capturer->next_frame(30ms))) {
            EXPECT_GT(Clock::now() - last, 250ms);
            last = Clock::now();
            ++refreshes;
        }
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_EQ(refreshes, 3);
}

TEST(DxgiCapturer, CongestionHoldsTheNewestChange) {
    auto script = std::make_shared<Script>();
    script->frames = {new_image(), new_image(), new_image()};
    auto capturer = dxgi(script);
    capturer->set_congested(true);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(sent(capturer->next_frame(5ms)));
    EXPECT_TRUE(capturer->pacing().pending);
    capturer->set_congested(false);
    const int acquires = script->acquires;
    EXPECT_TRUE(sent(capturer->next_frame(30ms)));
    EXPECT_EQ(script->acquires, acquires);
}

TEST(DxgiCapturer, KeyframeRequestResendsHeldPicture) {
    auto script = std::make_shared<Script>();
    script->frames = {new_image()};
    auto capturer = dxgi(script);
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));
    auto p = capturer->next_frame(1ms);
    ASSERT_TRUE(p && !p->has_value());
    capturer->request_keyframe();
    const int acquires = script->acquires;
    auto key = capturer->next_frame(30ms);
    ASSERT_TRUE(sent(key));
    EXPECT_TRUE((**key).keyframe);
    EXPECT_EQ(script->acquires, acquires);
}

TEST(DxgiCapturer, AccessLostReduplicatesAndResends) {
    auto script = std::make_shared<Script>();
    script->frames = {new_image(), with_status(DuplicatedFrame::Status::access_lost)};
    auto capturer = dxgi(script);
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));
    const auto before = Clock::now();
    EXPECT_FALSE(sent(capturer->next_frame(30ms)));
    EXPECT_GE(Clock::now() - before, 100ms);
    EXPECT_EQ(script->duplicates, 2);
    EXPECT_TRUE(sent(capturer->next_frame(30ms)));  // the re-send after re-duplication

    // A failed re-duplication is reported by the next call.
    script->frames = {with_status(DuplicatedFrame::Status::access_lost)};
    script->refuse_duplicate = true;
    EXPECT_FALSE(sent(capturer->next_frame(30ms)));
    auto failed = capturer->next_frame(30ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full_text(), "Ekran bulunamadı");
}

TEST(DxgiCapturer, PointerMovesCountAsChanges) {
    auto script = std::make_shared<Script>();
    DuplicatedFrame move = with_status(DuplicatedFrame::Status::frame);
    move.pointer = platform::PointerPosition{5, 5, true};
    DuplicatedFrame move_again = move;
    move_again.pointer = platform::PointerPosition{6, 5, true};
    script->frames = {move, new_image(), move_again};
    auto capturer = dxgi(script);
    EXPECT_FALSE(sent(capturer->next_frame(30ms)));  // no desktop image yet
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));
    ASSERT_TRUE(sent(capturer->next_frame(30ms)));  // re-send
    EXPECT_TRUE(sent(capturer->next_frame(30ms)));  // the move alone is encoded
}

// Only changed rows are converted again: a change in the first or the last
// row alone, and the rows a moved pointer left, must still reach the viewer.
TEST(DxgiCapturer, ChangedRowsAndPointerMovesReachTheEncodedPicture) {
    auto script = std::make_shared<Script>();
    auto grey_with_white_rows = [](std::vector<std::uint32_t> rows) {
        std::vector<std::uint8_t> p(width * height * 4, 0x80);
        for (std::uint32_t row : rows) std::fill_n(p.begin() + row * width * 4, width * 4, 0xFF);
        return p;
    };
    script->image = grey_with_white_rows({});
    DuplicatedFrame first = new_image();
    first.pointer = platform::PointerPosition{20, 16, true};
    first.shape = platform::PointerShape{platform::PointerShapeType::color,         8, 8, 32, 0, 0,
                                         std::vector<std::uint8_t>(8 * 8 * 4, 0xFF)};
    DuplicatedFrame moved = with_status(DuplicatedFrame::Status::frame);
    moved.pointer = platform::PointerPosition{40, 30, true};
    script->frames = {first, moved};
    auto capturer = dxgi(script);
    auto decoder = VideoDecoder::create();
    ASSERT_TRUE(decoder);
    std::vector<std::uint8_t> luma;
    auto next_picture = [&] {
        auto frame = capturer->next_frame(30ms);
        ASSERT_TRUE(sent(frame));
        auto picture = decoder->decode((**frame).data);
        ASSERT_TRUE(picture && picture->has_value());
        luma.clear();
        for (unsigned row = 0; row < height; ++row) {
            const auto line = (**picture).y.subspan(std::size_t{row} * (**picture).y_stride, width);
            luma.insert(luma.end(), line.begin(), line.end());
        }
    };
    // The mean luma of `w` × `h` pixels at (`x`, `y`): about 126 for the grey, 235 for white.
    auto mean = [&](std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
        double sum = 0;
        for (std::uint32_t r = y; r < y + h; ++r) {
            for (std::uint32_t c = x; c < x + w; ++c) sum += luma[r * width + c];
        }
        return sum / (w * h);
    };

    next_picture();
    EXPECT_GT(mean(20, 16, 8, 8), 200);
    next_picture();  // the re-send
    next_picture();  // the pointer moved
    EXPECT_LT(mean(20, 16, 8, 8), 150);
    EXPECT_GT(mean(40, 30, 8, 8), 200);
    script->image = grey_with_white_rows({0});
    script->frames = {new_image({{0, 1}})};
    next_picture();
    EXPECT_GT(mean(0, 0, width, 1), 200);
    script->image = grey_with_white_rows({0, height - 1});
    script->frames = {new_image({{height - 1, height}})};
    next_picture();
    EXPECT_GT(mean(0, height - 1, width, 1), 200);
    EXPECT_GT(mean(0, 0, width, 1), 200);
    EXPECT_LT(mean(0, 8, width, 8), 150);
}

TEST(DxgiCapturer, AcquireErrorsAreReturned) {
    auto script = std::make_shared<Script>();
    script->frames.push_back(fail("boom"));
    auto capturer = dxgi(script);
    auto r = capturer->next_frame(30ms);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().full_text(), "AcquireNextFrame: boom");
}

class FakeCopier : public platform::ScreenCopier {
public:
    std::shared_ptr<std::vector<std::uint8_t>> screen = std::make_shared<std::vector<std::uint8_t>>(picture_of(3));
    std::shared_ptr<int> copies = std::make_shared<int>(0);
    std::shared_ptr<bool> broken = std::make_shared<bool>(false);
    Result<void> copy(std::span<std::uint8_t> bits) override {
        ++*copies;
        if (*broken) return fail("secure desktop");
        std::copy(screen->begin(), screen->end(), bits.begin());
        return {};
    }
    void draw_pointer(std::span<std::uint8_t>) override {}
};

TEST(GdiCapturer, IntervalAndHash) {
    using D = std::chrono::duration<double>;
    EXPECT_NEAR(D(GdiCapturer::capture_interval(30)).count(), 1.0 / 30, 1e-9);
    EXPECT_NEAR(D(GdiCapturer::capture_interval(2)).count(), 0.2, 1e-9);
    EXPECT_NEAR(D(GdiCapturer::capture_interval(120)).count(), 1.0 / 60, 1e-9);

    EXPECT_EQ(GdiCapturer::change_hash({}), 0xcbf29ce484222325ULL);
    std::vector<std::uint8_t> bits(8 * 15, 0);
    const auto base = GdiCapturer::change_hash(bits);
    bits[8 * 3] = 1;  // word 3 is not sampled
    EXPECT_EQ(GdiCapturer::change_hash(bits), base);
    bits[8 * 7] = 1;  // word 7 is
    EXPECT_NE(GdiCapturer::change_hash(bits), base);
}

TEST(GdiCapturer, PacingAndChangeDetection) {
    FakeCopier copier;
    auto screen = copier.screen;
    auto copies = copier.copies;
    auto broken = copier.broken;
    // The capturer waits on a clock of the test's own, so that a busy machine
    // cannot move a call past the capture interval or the refresh time.
    auto time = std::make_shared<Clock::time_point>(Clock::now());
    CaptureClock clock{.now = [time] { return *time; }, .sleep = [time](Clock::duration d) { *time += d; }};
    auto opened = GdiCapturer::create(
        monitor(0, width, height), settings,
        [&](auto, auto, auto, auto) {
            return Result<std::unique_ptr<platform::ScreenCopier>>(std::make_unique<FakeCopier>(copier));
        },
        clock);
    ASSERT_TRUE(opened);
    auto& capturer = **opened;
    EXPECT_EQ(capturer.encoder_name(), "OpenH264 (yazılım, GetImage yakalama)");

    ASSERT_TRUE(sent(capturer.next_frame(30ms)));  // captures at once
    EXPECT_EQ(*copies, 1);
    ASSERT_TRUE(sent(capturer.next_frame(30ms)));  // re-send, no copy
    EXPECT_EQ(*copies, 1);
    EXPECT_FALSE(sent(capturer.next_frame(1ms)));  // too early: sleeps only the time-out
    EXPECT_EQ(*copies, 1);
    EXPECT_FALSE(sent(capturer.next_frame(40ms)));  // unchanged within 250 ms
    EXPECT_EQ(*copies, 2);

    (*screen)[8 * 3] ^= 0xFF;  // between sampled words: not a change
    EXPECT_FALSE(sent(capturer.next_frame(40ms)));
    (*screen)[8 * 14] ^= 0xFF;
    EXPECT_TRUE(sent(capturer.next_frame(40ms)));

    *broken = true;
    auto failed = capturer.next_frame(40ms);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().full_text(), "BitBlt: secure desktop");
}

TEST(GdiCapturer, CreationErrors) {
    platform::MonitorInfo empty = monitor(0, width, height);
    empty.width_px = 0;
    auto bad = GdiCapturer::create(empty, settings, [](auto, auto, auto, auto) {
        return Result<std::unique_ptr<platform::ScreenCopier>>(std::make_unique<FakeCopier>());
    });
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().full_text(), "geçersiz ekran boyutu");
    auto no_screen = GdiCapturer::create(monitor(0, width, height), settings, [](auto, auto, auto, auto) {
        return Result<std::unique_ptr<platform::ScreenCopier>>(fail("ekran DC alınamadı"));
    });
    ASSERT_FALSE(no_screen);
    EXPECT_EQ(no_screen.error().full_text(), "ekran DC alınamadı");
}

// The names say how this system captures, and the host sends them as they
// are, whatever its own language: the viewer translates what it shows.
TEST(EncoderNames, NameTheCaptureAndStayUntranslatedOnTheHost) {
    dil::dil_sec("en");
    const auto duplication = dxgi(std::make_shared<Script>());
    const auto copy = GdiCapturer::create(monitor(0, width, height), settings, [](auto, auto, auto, auto) {
        return Result<std::unique_ptr<platform::ScreenCopier>>(std::make_unique<FakeCopier>());
    });
    ASSERT_TRUE(copy);
    EXPECT_EQ(duplication->encoder_name(), "OpenH264 (yazılım, MIT-SHM yakalama)");
    EXPECT_EQ((*copy)->encoder_name(), "OpenH264 (yazılım, GetImage yakalama)");
    dil::dil_sec("tr");
}

}  // namespace
}  // namespace norvale::capture
