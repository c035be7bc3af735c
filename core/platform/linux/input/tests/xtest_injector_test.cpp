#include "core/platform/linux/input/xtest_injector.hpp"

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <limits>

#include <gtest/gtest.h>

#include "base/thread.hpp"
#include "core/platform/linux/input/tests/x_server.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::platform {
namespace {

using testing::Received;
using testing::RecordingWindow;

std::ptrdiff_t count_of(const std::vector<Received>& events, std::uint8_t type) {
    return std::ranges::count_if(events, [&](const Received& e) { return e.type == type; });
}

// The right half of the 1280 × 1024 screen, as a second monitor would be.
constexpr DisplayRect right_half{640, 0, 640, 1024};

class XTestInjectorTest : public ::testing::Test {
protected:
    norvale::testing::XvfbServer server{"1280x1024x24"};
    RecordingWindow window{server.display()};
    XTestInjector injector{{server.display(), {}}};

    // Events until a marker motion to the screen's corner, without the marker.
    std::vector<Received> events_then_marker() {
        injector.inject_event(PointerMove{0, 0}, DisplayRect{0, 0, 1280, 1024});
        std::vector<Received> events;
        for (int rounds = 0; rounds < 1000; ++rounds) {
            auto more = window.take(1);
            events.insert(events.end(), more.begin(), more.end());
            if (!events.empty() && events.back().type == XCB_MOTION_NOTIFY && events.back().x == 0 &&
                events.back().y == 0) {
                events.pop_back();
                return events;
            }
        }
        ADD_FAILURE() << "marker never arrived";
        return events;
    }
};

// The first keysym the server's own keymap (the evdev rules of xkb-data) gives
// each protocol key code; 0 where layouts differ (F13 to F20) and only the
// keycode is checked.
constexpr std::array<std::uint32_t, 101> expected_keysyms = {
    'a',        'b',        'c',        'd',        'e',    'f',    'g',    'h',    'i',    'j', 'k',    'l',    'm',
    'n',        'o',        'p',        'q',        'r',    's',    't',    'u',    'v',    'w', 'x',    'y',    'z',
    '0',        '1',        '2',        '3',        '4',    '5',    '6',    '7',    '8',    '9', 0xffbe, 0xffbf, 0xffc0,
    0xffc1,     0xffc2,     0xffc3,     0xffc4,     0xffc5, 0xffc6, 0xffc7, 0xffc8, 0xffc9,  // F1-F12
    0,          0,          0,          0,          0,      0,      0,      0,               // F13-F20
    0xff1b,     0xff09,     0xff08,     0xff0d,     ' ',             // Escape, Tab, BackSpace, Return, space
    0xff63,     0xffff,     0xff50,     0xff57,     0xff55, 0xff56,  // Insert, Delete, Home, End, Prior, Next
    0xff51,     0xff53,     0xff52,     0xff54,                      // Left, Right, Up, Down
    '-',        '=',        '[',        ']',        '\\',   ';',    '\'',   '`',    ',',    '.', '/',
    '<',                                                             // the ISO key
    0xffe5,                                                          // Caps_Lock
    0xffe1,     0xffe2,     0xffe3,     0xffe4,     0xffe9, 0xffea,  // Shift, Control, Alt, left and right
    0xffeb,     0xffec,     0xff67,                                  // Super_L, Super_R, Menu
    0xff61,     0xff14,     0xff13,     0xff7f,                      // Print, Scroll_Lock, Pause, Num_Lock
    0x1008ff14, 0x1008ff17, 0x1008ff16, 0x1008ff15,                  // play, next, previous, stop
};

TEST_F(XTestInjectorTest, EveryKeyCodeArrivesAsItsKey) {
    for (std::uint8_t code = 0; code <= 100; ++code) {
        injector.inject_event(Key{code, true}, right_half);
        injector.inject_event(Key{code, false}, right_half);
        const auto events = window.take(2);
        ASSERT_EQ(events.size(), 2u) << "code " << int(code);
        EXPECT_EQ(events[0].type, XCB_KEY_PRESS) << "code " << int(code);
        EXPECT_EQ(events[1].type, XCB_KEY_RELEASE) << "code " << int(code);
        EXPECT_EQ(events[0].detail, events[1].detail);
        if (expected_keysyms[code] != 0) {
            EXPECT_EQ(window.keysym_of(events[0].detail), expected_keysyms[code]) << "code " << int(code);
        } else {
            EXPECT_EQ(events[0].detail, 183 + (code - 48) + 8) << "F" << (code - 35);  // evdev F13 is 183
        }
    }
    EXPECT_TRUE(injector.held().keys().empty());
}

TEST_F(XTestInjectorTest, ModifiersHeldDuringAKeyShowInItsState) {
    struct Case {
        std::vector<std::uint8_t> modifiers;
        std::uint16_t state;
    };
    const Case cases[] = {
        {{86}, XCB_MOD_MASK_CONTROL},
        {{87}, XCB_MOD_MASK_CONTROL},
        {{84}, XCB_MOD_MASK_SHIFT},
        {{85}, XCB_MOD_MASK_SHIFT},
        {{88}, XCB_MOD_MASK_1},
        {{90}, XCB_MOD_MASK_4},
        {{86, 84}, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT},
        {{86, 88, 84}, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT},
    };
    for (const auto& c : cases) {
        for (auto m : c.modifiers) injector.inject_event(Key{m, true}, right_half);
        injector.inject_event(Key{0, true}, right_half);  // A
        injector.inject_event(Key{0, false}, right_half);
        for (auto m : c.modifiers) injector.inject_event(Key{m, false}, right_half);
        const auto events = window.take(2 + 2 * c.modifiers.size());
        ASSERT_EQ(events.size(), 2 + 2 * c.modifiers.size());
        const Received& a = events[c.modifiers.size()];
        EXPECT_EQ(a.type, XCB_KEY_PRESS);
        EXPECT_EQ(a.keysym, c.state & XCB_MOD_MASK_SHIFT ? 'A' : 'a');
        EXPECT_EQ(a.state & 0xff, c.state);
        EXPECT_TRUE(injector.held().keys().empty());
    }
}

TEST_F(XTestInjectorTest, PointerLandsOnTheShownDisplay) {
    struct Case {
        float x, y;
        std::int16_t root_x, root_y;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const auto& c : {Case{0, 0, 640, 0}, Case{1, 1, 1279, 1023}, Case{0.5f, 0.5f, 960, 512},
                          Case{-0.5f, 7, 640, 1023}, Case{nan, 0.25f, 0, 256}}) {
        injector.inject_event(PointerMove{c.x, c.y}, right_half);
        const auto events = window.take(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].type, XCB_MOTION_NOTIFY);
        EXPECT_EQ(events[0].x, c.root_x);
        EXPECT_EQ(events[0].y, c.root_y);
    }
}

TEST_F(XTestInjectorTest, ButtonsArriveAtTheirPosition) {
    const std::uint8_t x_buttons[] = {1, 3, 2, 8, 9};
    for (std::uint8_t button = 0; button < 5; ++button) {
        injector.inject_event(Button{button, true, 0.25f, 0.5f}, right_half);
        injector.inject_event(Button{button, false, 0.25f, 0.5f}, right_half);
        auto events = events_then_marker();
        std::erase_if(events, [](const Received& e) { return e.type == XCB_MOTION_NOTIFY; });
        ASSERT_EQ(events.size(), 2u) << "button " << int(button);
        EXPECT_EQ(events[0].type, XCB_BUTTON_PRESS);
        EXPECT_EQ(events[1].type, XCB_BUTTON_RELEASE);
        EXPECT_EQ(events[0].detail, x_buttons[button]);
        EXPECT_EQ(events[0].x, 800);  // 640 + 639 × 0.25, rounded
        EXPECT_EQ(events[0].y, 512);
    }
    EXPECT_TRUE(injector.held().buttons().empty());
}

TEST_F(XTestInjectorTest, WheelClicksOncePerNotchAndKeepsTheRest) {
    struct Case {
        float dx, dy;
        std::vector<std::uint8_t> clicks;  // X wheel buttons pressed, in order
    };
    const Case steps[] = {
        {0, 50, {4}},                      // 120 units: one notch up
        {0, -100, {5, 5}},                 // two down
        {50, 0, {6}},                      // horizontal: positive is left
        {-50, 0, {7}},     {0, 0.3f, {}},  // 0.72 units wait
        {0, 25, {}},                       // 60 of 120
        {0, 25, {4}},                      // and the notch is full
        {50, 50, {4, 6}},                  // vertical first
    };
    for (const auto& step : steps) {
        injector.inject_event(Scroll{step.dx, step.dy}, right_half);
        auto events = events_then_marker();
        std::vector<std::uint8_t> clicks;
        for (const auto& e : events) {
            if (e.type == XCB_BUTTON_PRESS) clicks.push_back(e.detail);
        }
        EXPECT_EQ(clicks, step.clicks) << step.dx << "," << step.dy;
    }
}

TEST_F(XTestInjectorTest, TextArrivesCharacterByCharacter) {
    // More characters off the keymap than Xvfb has spare keycodes (19), so
    // bindings are reused within the text.
    const std::size_t spare_before = window.unbound_keycodes();
    const std::string text = "Ağrı Dağı'nda çiğ süt; İĞÜŞÖÇ ıi\nПривет, мир! 日本語 😀\tx";
    injector.inject_event(Text{text}, right_half);
    const auto events = events_then_marker();
    EXPECT_EQ(testing::typed_text(events), text);
    injector.inject_event(Text{text}, right_half);  // the bindings are kept and serve again
    EXPECT_EQ(testing::typed_text(events_then_marker()), text);
    injector.inject_event(Text{""}, right_half);
    injector.inject_event(Text{"\r\n"}, right_half);
    EXPECT_EQ(testing::typed_text(events_then_marker()), "\n");
    // A binding lasts as long as its injector: dropping one gives its keycodes back.
    const std::size_t spare_while_bound = window.unbound_keycodes();
    EXPECT_LT(spare_while_bound, spare_before);
    {
        XTestInjector other{{server.display(), {}}};
        other.inject_event(Text{"ş"}, right_half);
        EXPECT_EQ(testing::typed_text(events_then_marker()), "ş");
        EXPECT_EQ(window.unbound_keycodes(), spare_while_bound - 1);
    }
    EXPECT_EQ(window.unbound_keycodes(), spare_while_bound);
}

TEST_F(XTestInjectorTest, AfterALostConnectionOnlyWhatDidNotArriveIsSentAgain) {
    norvale::ignore_sigpipe();  // the cut connection's next write fails with EPIPE
    struct Case {
        std::size_t cut_after;  // inputs the server takes before the connection drops
        InputEvent event;
        std::string typed;  // text events: what arrives, each character once
    };
    const Case cases[] = {
        {3, Text{"abcdef"}, "abcdef"},            // cut between a key's press and release
        {2, Text{"ABC"}, "ABC"},                  // inside a Shift group
        {5, Text{"çağ şiş ğüı"}, "çağ şiş ğüı"},  // on bound spare keycodes
        {1, Button{0, true, 0.5f, 0.5f}, ""},     // after the motion, before the press
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cut_after);
        XTestInjector cut{{server.display(), {}, c.cut_after}};
        cut.inject_event(c.event, right_half);
        const auto events = events_then_marker();
        if (std::holds_alternative<Text>(c.event)) {
            EXPECT_EQ(testing::typed_text(events), c.typed);
            EXPECT_EQ(count_of(events, XCB_KEY_PRESS), count_of(events, XCB_KEY_RELEASE));
        } else {
            EXPECT_EQ(count_of(events, XCB_BUTTON_PRESS), 1);
            cut.inject_event(Button{0, false, 0.5f, 0.5f}, right_half);
            EXPECT_EQ(count_of(window.take(2), XCB_BUTTON_RELEASE), 1);
        }
        EXPECT_EQ(cut.take_input_notice(), std::nullopt);
    }
}

TEST_F(XTestInjectorTest, ReleaseAllLetsGoOfEverythingHeld) {
    injector.inject_event(Key{86, true}, right_half);
    injector.inject_event(Key{0, true}, right_half);
    injector.inject_event(Key{0, true}, right_half);  // a repeat is held once
    injector.inject_event(Button{0, true, 0, 0}, right_half);
    injector.inject_event(Button{0, true, 0, 0}, right_half);
    injector.inject_event(Button{1, true, 0, 0}, right_half);
    (void)events_then_marker();
    EXPECT_EQ(injector.held().keys(), (std::vector<std::uint8_t>{86, 0}));
    EXPECT_EQ(injector.held().buttons(), (std::vector<std::uint8_t>{0, 0, 1}));

    injector.inject_event(ReleaseAll{}, right_half);
    auto events = events_then_marker();
    std::erase_if(events, [](const Received& e) { return e.type == XCB_MOTION_NOTIFY; });
    // The left button goes up twice, as it went down twice; the server passes
    // on only the first release of a button it holds once.
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(events[0].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[0].keysym, 0xffe3u);  // Control_L first, in press order
    EXPECT_EQ(events[1].type, XCB_KEY_RELEASE);
    EXPECT_EQ(events[1].keysym, 'a');
    for (int i = 2; i < 4; ++i) {
        EXPECT_EQ(events[i].type, XCB_BUTTON_RELEASE);
        EXPECT_EQ(events[i].x, 960);  // the centre of the shown display
        EXPECT_EQ(events[i].y, 512);
    }
    EXPECT_EQ(events[2].detail, 1);
    EXPECT_EQ(events[3].detail, 3);
    EXPECT_TRUE(injector.held().keys().empty());
    EXPECT_TRUE(injector.held().buttons().empty());

    injector.release_all_inputs(right_half);  // nothing held: nothing sent
    EXPECT_TRUE(events_then_marker().empty());
}

TEST_F(XTestInjectorTest, SecureAttentionTypesTheTaskManagerShortcut) {
    injector.send_ctrl_alt_del();
    const auto events = window.take(6);
    ASSERT_EQ(events.size(), 6u);
    const std::uint32_t keysyms[] = {0xffe3, 0xffe1, 0xff1b, 0xff1b, 0xffe1, 0xffe3};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(events[i].type, i < 3 ? XCB_KEY_PRESS : XCB_KEY_RELEASE);
        EXPECT_EQ(window.keysym_of(events[i].detail), keysyms[i]);
    }
    EXPECT_TRUE(injector.held().keys().empty());
}

TEST(XTestInjectorRefused, RefusedInputIsReportedAtMostOncePerKindAndPeriod) {
    using Clock = XTestInjector::Clock;
    Clock::time_point now{};
    XTestInjector injector{{":9999", [&] { return now; }}};  // no X server there
    const DisplayRect display{0, 0, 100, 100};
    const auto press = [&](std::chrono::seconds later) {
        now += later;
        injector.inject_event(Key{0, true}, display);
        return injector.take_input_notice();
    };
    EXPECT_EQ(press(std::chrono::seconds(0)), std::nullopt);  // nothing had failed yet
    const auto notice = press(std::chrono::seconds(3));
    ASSERT_TRUE(notice);
    EXPECT_EQ(*notice, notice_text(NoticeKind::fail));
    EXPECT_EQ(injector.take_input_notice(), std::nullopt);    // taken once
    EXPECT_EQ(press(std::chrono::seconds(1)), std::nullopt);  // within 3 s: no diagnosis
    EXPECT_EQ(press(std::chrono::seconds(3)), std::nullopt);  // same kind within 30 s
    EXPECT_EQ(press(std::chrono::seconds(30)), notice);       // and again after it
    injector.inject_event(Text{"x"}, display);                // text is never diagnosed
    EXPECT_EQ(injector.take_input_notice(), std::nullopt);
}

}  // namespace
}  // namespace norvale::platform
