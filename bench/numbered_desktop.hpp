// The glass-to-glass benchmarks' screen: a private Xvfb on which a painter
// client changes the entire 1920 × 1080 picture at 60 fps and stamps each
// frame with its number, coded as black and white blocks along the top
// edge, and the log of when each number was painted.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/xvfb.hpp"

namespace norvale::bench {

inline constexpr std::uint32_t desktop_frame_rate = 60;

// The frame number's code: one row of blocks along the top edge, one per bit.
inline constexpr int code_bits = 16;
inline constexpr int code_block = 64;
inline constexpr int code_block_stride = 96;

// When each frame number was painted: stamped just before its code goes
// to the X server, so that no picture can show it earlier. Written by the
// painter, read by the viewers' threads.
class PaintLog {
public:
    using Clock = std::chrono::steady_clock;
    explicit PaintLog(std::size_t capacity) : painted_ns_(capacity) {}
    void painting(std::uint32_t number) {
        painted_ns_[number % painted_ns_.size()].store(Clock::now().time_since_epoch().count(),
                                                       std::memory_order_release);
    }
    Clock::time_point when(std::uint32_t number) const {
        return Clock::time_point(
            Clock::duration(painted_ns_[number % painted_ns_.size()].load(std::memory_order_acquire)));
    }

private:
    std::vector<std::atomic<Clock::rep>> painted_ns_;
};

// Paints at `desktop_frame_rate`: stripes and a sweeping block that change
// the whole picture, and the frame number's code on top. Its Xvfb is
// $DISPLAY while it lives.
class NumberedDesktop {
public:
    NumberedDesktop() : painter_([this] { paint_until_stopped(); }) {}
    ~NumberedDesktop() {
        stop_ = true;
        painter_.join();
    }
    NumberedDesktop(const NumberedDesktop&) = delete;
    NumberedDesktop& operator=(const NumberedDesktop&) = delete;
    bool running() const { return server_.running(); }
    const PaintLog& log() const { return log_; }

private:
    void paint_until_stopped() {
        if (!server_.running()) return;
        testing::ScreenPainter painter(0x204060);
        auto next = PaintLog::Clock::now();
        for (std::uint32_t number = 1; !stop_; ++number) {
            std::vector<xcb_rectangle_t> stripes;
            for (std::int16_t y = code_block * 2; y < 1080; y += 20) stripes.push_back({0, y, 1920, 10});
            painter.fill(0x3060A0U + (number % 64), stripes);
            const xcb_rectangle_t sweep{std::int16_t((number * 23) % 1400), std::int16_t(200 + (number * 11) % 400),
                                        520, 480};
            painter.fill(0xE0E0E0U - 0x010101U * (number % 32), {&sweep, 1});
            std::vector<xcb_rectangle_t> ones;
            std::vector<xcb_rectangle_t> zeros;
            for (int bit = 0; bit < code_bits; ++bit) {
                const xcb_rectangle_t rect{std::int16_t(bit * code_block_stride), 0, code_block, code_block};
                ((number >> bit) & 1U ? ones : zeros).push_back(rect);
            }
            log_.painting(number % (1U << code_bits));
            painter.fill(0xFFFFFF, ones);
            painter.fill(0x000000, zeros);
            painter.sync();
            next += std::chrono::microseconds(1'000'000 / desktop_frame_rate);
            std::this_thread::sleep_until(next);
        }
    }

    testing::XvfbServer server_{"1920x1080x24"};
    PaintLog log_{1U << code_bits};
    std::atomic<bool> stop_{false};
    std::thread painter_;
};

// The number coded in a picture whose brightness (0..255) at a point of the
// painted screen `luma_at` gives; nothing when a block is neither clearly
// white nor clearly black (a picture between two frames).
template <class LumaAt>
std::optional<std::uint32_t> read_number(LumaAt luma_at) {
    std::uint32_t number = 0;
    for (int bit = 0; bit < code_bits; ++bit) {
        const int luma = luma_at((bit * code_block_stride) + (code_block / 2), code_block / 2);
        if (luma > 200) {
            number |= 1U << bit;
        } else if (luma > 55) {
            return std::nullopt;
        }
    }
    return number;
}

// Whether the code in a picture whose brightness `luma_at` gives is shown
// at its painted size: a few pixels inside each block's edges it is clearly
// black or white like its middle, a few outside them it is the desktop's
// background between the blocks and below them. A picture scaled by even a
// quarter of a percent moves the far blocks' edges past these pixels.
template <class LumaAt>
bool code_at_painted_size(LumaAt luma_at) {
    constexpr int inset = 3;
    constexpr int background_luma = (0x20 + 0x40 + 0x60) / 3;
    const auto clear = [](int luma) { return luma > 200 || luma < 55; };
    const auto background = [](int luma) { return std::abs(luma - background_luma) < 40; };
    for (int bit = 0; bit < code_bits; ++bit) {
        const int left = bit * code_block_stride;
        const int middle = luma_at(left + (code_block / 2), code_block / 2);
        if (!clear(middle)) return false;
        for (const auto& [x, y] : {std::pair{left + inset, inset}, std::pair{left + code_block - 1 - inset, inset},
                                   std::pair{left + inset, code_block - 1 - inset}}) {
            if (!clear(luma_at(x, y)) || (luma_at(x, y) > 200) != (middle > 200)) return false;
        }
        if (!background(luma_at(left + code_block + inset, code_block / 2)) ||
            !background(luma_at(left + (code_block / 2), code_block + inset))) {
            return false;
        }
    }
    return true;
}

}  // namespace norvale::bench
