#include "core/platform/linux/input/input_rules.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace norvale::platform {
namespace {

TEST(RootPoint, ClampsRoundsAndKeepsNotANumberAtTheOrigin) {
    struct Case {
        DisplayRect display;
        float x, y;
        std::int32_t root_x, root_y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        {{0, 0, 1920, 1080}, 0, 0, 0, 0},
        {{0, 0, 1920, 1080}, 1, 1, 1919, 1079},
        {{1920, -200, 1280, 1024}, 0.5f, 0.5f, 2560, 312},  // 1920 + 639.5 rounds away from zero
        {{0, 0, 1920, 1080}, -0.5f, 7, 0, 1079},
        {{100, 100, 1, 1}, 0.9f, 0.9f, 100, 100},  // a one-pixel display maps to its corner
        {{100, 100, 200, 200}, nan, 0.5f, 0, 200},
        {{60000, 0, 100, 100}, 1, 0, 32767, 0},  // X coordinates are 16-bit
    };
    for (const auto& c : cases) {
        const RootPoint p = root_point(c.display, c.x, c.y);
        EXPECT_EQ(p.x, c.root_x) << c.x;
        EXPECT_EQ(p.y, c.root_y) << c.y;
    }
}

TEST(Scroll, ScalesByTwoPointFourAndCarriesTheFraction) {
    ScrollRemainder rest;
    WheelCounts counts = accumulate_scroll(rest, 0, 0.3f);
    EXPECT_EQ(counts.vertical, 0);
    EXPECT_NEAR(rest.vertical, 0.72f, 1e-6);
    counts = accumulate_scroll(rest, 0, 0.3f);
    EXPECT_EQ(counts.vertical, 1);
    EXPECT_NEAR(rest.vertical, 0.44f, 1e-5);
    counts = accumulate_scroll(rest, 50, 0);
    EXPECT_EQ(counts.horizontal, 120);

    ScrollRemainder odd;
    counts = accumulate_scroll(odd, std::numeric_limits<float>::quiet_NaN(), 1e30f);
    EXPECT_EQ(counts.horizontal, 0);
    EXPECT_EQ(counts.vertical, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(odd.horizontal, 0);  // a bad value does not poison later scrolls
    EXPECT_EQ(accumulate_scroll(odd, -0.5f, 0).horizontal, -1);
}

TEST(Scroll, NotchesWaitForAWholeNotchInEitherDirection) {
    NotchRemainder rest;
    EXPECT_EQ(take_notches(rest, {0, 100}).up, 0);
    EXPECT_EQ(take_notches(rest, {0, 20}).up, 1);
    EXPECT_EQ(rest.vertical, 0);
    EXPECT_EQ(take_notches(rest, {0, -250}).up, -2);
    EXPECT_EQ(rest.vertical, -10);
    EXPECT_EQ(take_notches(rest, {120, 0}).right, -1);  // positive horizontal is left
    EXPECT_EQ(take_notches(rest, {-240, 0}).right, 2);
    EXPECT_EQ(take_notches(rest, {0, std::numeric_limits<std::int32_t>::max()}).up, max_notches_per_scroll);
}

TEST(HeldInputs, KeysOnceButtonsPerPressReleasedEntirely) {
    HeldInputs held;
    held.key_down(5);
    held.key_down(9);
    held.key_down(5);
    EXPECT_EQ(held.keys(), (std::vector<std::uint8_t>{5, 9}));
    held.key_up(5);
    EXPECT_EQ(held.keys(), (std::vector<std::uint8_t>{9}));
    held.button_down(0);
    held.button_down(1);
    held.button_down(0);
    EXPECT_EQ(held.buttons(), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_EQ(held.take_buttons(), (std::vector<std::uint8_t>{0, 1, 0}));
    EXPECT_TRUE(held.buttons().empty());
    held.button_down(2);
    held.button_down(2);
    held.button_up(2);
    EXPECT_TRUE(held.buttons().empty());
}

TEST(TextKeysyms, OneKeysymPerCharacter) {
    struct Case {
        std::string text;
        std::vector<std::uint32_t> keysyms;
    };
    const Case cases[] = {
        {"", {}},
        {"aÇ~", {'a', 0xc7, '~'}},
        {"ğİı", {0x0100011f, 0x01000130, 0x01000131}},
        {"Я😀", {0x0100042f, 0x0101f600}},  // above U+FFFF: one character, not two halves
        {"a\r\nb\nc\rd\te", {'a', 0xff0d, 'b', 0xff0d, 'c', 0xff0d, 'd', 0xff09, 'e'}},
        {"x\x01\x7f\u0085y", {'x', 'y'}},
        {"\xff", {0x0100fffd}},  // not UTF-8: the replacement character
    };
    for (const auto& c : cases) EXPECT_EQ(text_keysyms(c.text), c.keysyms) << c.text;
}

TEST(Notice, KindFollowsDesktopFailuresAndElevation) {
    struct Case {
        InputDiagnosis facts;
        std::optional<NoticeKind> kind;
    };
    const Case cases[] = {
        {{"Winlogon", 0, false, false}, NoticeKind::secure},
        {{"DEFAULT", 0, false, false}, std::nullopt},
        {{std::nullopt, 0, false, false}, std::nullopt},
        {{std::nullopt, 2, false, false}, NoticeKind::secure},
        {{"Default", 0, false, true}, NoticeKind::uipi},
        {{"Default", 3, true, true}, NoticeKind::fail},  // an elevated injector is not blocked by elevation
        {{"default", 1, false, false}, NoticeKind::fail},
        {{std::nullopt, 0, false, true}, NoticeKind::uipi},
    };
    for (const auto& c : cases) EXPECT_EQ(choose_notice_kind(c.facts), c.kind);
}

TEST(Notice, DiagnosisEveryThreeSecondsSameKindEveryThirty) {
    using std::chrono::seconds;
    NoticeThrottle throttle;
    const NoticeThrottle::Clock::time_point t0{seconds(1000)};
    EXPECT_TRUE(throttle.diagnosis_due(t0));
    EXPECT_FALSE(throttle.diagnosis_due(t0 + std::chrono::milliseconds(2999)));
    EXPECT_FALSE(throttle.diagnosis_due(t0 - seconds(5)));  // a clock that went back
    EXPECT_TRUE(throttle.diagnosis_due(t0 + seconds(3)));

    EXPECT_TRUE(throttle.notice_due(NoticeKind::secure, t0));
    EXPECT_FALSE(throttle.notice_due(NoticeKind::secure, t0 + seconds(29)));
    EXPECT_TRUE(throttle.notice_due(NoticeKind::fail, t0 + seconds(29)));  // another kind at once
    EXPECT_TRUE(throttle.notice_due(NoticeKind::secure, t0 + seconds(30)));
    EXPECT_FALSE(throttle.notice_due(NoticeKind::secure, t0 + seconds(59)));
    EXPECT_TRUE(throttle.notice_due(NoticeKind::secure, t0 + seconds(60)));
}

TEST(Notice, TextsAndKindNames) {
    EXPECT_EQ(notice_kind_name(NoticeKind::uipi), "uipi");
    EXPECT_EQ(notice_kind_name(NoticeKind::secure), "secure");
    EXPECT_EQ(notice_kind_name(NoticeKind::fail), "fail");
    EXPECT_TRUE(notice_text(NoticeKind::uipi).find("\"Yönetici olarak çalıştır\" ile açın.") != std::string_view::npos);
}

}  // namespace
}  // namespace norvale::platform
