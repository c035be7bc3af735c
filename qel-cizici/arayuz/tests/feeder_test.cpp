#include "qel-cizici/arayuz/feeder.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "qel-cizici/arayuz/context.hpp"

namespace qel_cizici {
namespace {

constexpr ui_yazilim::Rect screen{0, 0, 400, 300};
constexpr Modifiers ctrl{.ctrl = true};

FrameChanges changes_of(std::initializer_list<std::uint16_t> keys, std::initializer_list<PointerButton> buttons,
                        bool text = false, bool clipboard = false) {
    FrameChanges changes;
    for (const auto key : keys) changes.keys.set(key);
    for (const auto button : buttons) changes.buttons.set(static_cast<std::size_t>(button));
    changes.text = text;
    changes.clipboard = clipboard;
    return changes;
}

TEST(InputFeeder, OneTransitionPerKeyAndButtonInAFrame) {
    const KeyEvent key_a{SDL_SCANCODE_A, false, {}};
    const ButtonEvent primary{PointerButton::primary, false, {}};
    struct Case {
        FrameChanges changes;
        InputEvent event;
        bool fits;
    } cases[] = {
        {changes_of({}, {}), key_a, true},
        {changes_of({SDL_SCANCODE_A}, {}), key_a, false},
        {changes_of({SDL_SCANCODE_B}, {}), key_a, true},
        {changes_of({}, {}, true), key_a, false},
        {changes_of({}, {}, false, true), key_a, false},
        {changes_of({}, {PointerButton::primary}), primary, false},
        {changes_of({}, {PointerButton::secondary}), primary, true},
        {changes_of({}, {PointerButton::secondary}), PointerMoved{1, 2}, false},
        {changes_of({}, {PointerButton::secondary}), PointerGone{}, false},
        {changes_of({SDL_SCANCODE_A}, {}), PointerMoved{1, 2}, true},
        {changes_of({SDL_SCANCODE_A}, {}), TextEvent{"a"}, true},
        {changes_of({}, {}, true), TextEvent{"b"}, true},
        {changes_of({}, {}, false, true), TextEvent{"b"}, false},
        {changes_of({}, {}), CopyEvent{}, true},
        {changes_of({SDL_SCANCODE_LCTRL}, {}), CopyEvent{}, false},
        {changes_of({}, {}, true), PasteEvent{"x"}, false},
        {changes_of({}, {}, false, true), CutEvent{}, false},
        {changes_of({}, {PointerButton::primary}), WheelEvent{0, 1, {}}, true},
        {changes_of({SDL_SCANCODE_A}, {PointerButton::primary}, true, true), FocusEvent{false}, true},
    };
    for (const auto& c : cases) EXPECT_EQ(fits_in_frame(c.changes, c.event), c.fits) << c.event.index();
}

// What the UI saw of one key and one button in each pass.
struct Seen {
    bool key_pressed = false;
    bool key_released = false;
    bool clicked = false;
    bool released = false;
    friend bool operator==(const Seen&, const Seen&) = default;
};

class PassFixture : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0) << SDL_GetError(); }
    void TearDown() override { SDL_Quit(); }

    PassOutput pass(
        std::vector<InputEvent> events, const std::function<void()>& ui = [] {}) {
        return context.run_pass({screen, std::move(events)}, 1, ui);
    }
    Seen seen_in_pass(std::vector<InputEvent> events) {
        Seen seen;
        pass(std::move(events), [&] {
            seen = {ImGui::IsKeyPressed(SDL_SCANCODE_A, false), ImGui::IsKeyReleased(SDL_SCANCODE_A),
                    ImGui::IsMouseClicked(0), ImGui::IsMouseReleased(0)};
        });
        return seen;
    }
    std::vector<RepaintRequest> repaint_requests() {
        std::vector<RepaintRequest> requests;
        SDL_Event event;
        while (SDL_PollEvent(&event) == 1) {
            if (auto request = repaint_request_in(event)) requests.push_back(*request);
        }
        return requests;
    }

    UiContext context;
};

TEST_F(PassFixture, APressAndReleaseBetweenTwoFramesReachTheUiInTwoPasses) {
    struct Case {
        std::vector<InputEvent> events;
        Seen first;
        Seen second;
    } cases[] = {
        {{KeyEvent{SDL_SCANCODE_A, true, {}}, TextEvent{"a"}, KeyEvent{SDL_SCANCODE_A, false, {}}},
         {.key_pressed = true},
         {.key_released = true}},
        {{PointerMoved{10, 10}, ButtonEvent{PointerButton::primary, true, {}},
          ButtonEvent{PointerButton::primary, false, {}}},
         {.clicked = true},
         {.released = true}},
    };
    for (auto& c : cases) {
        repaint_requests();
        EXPECT_EQ(seen_in_pass(c.events), c.first);
        const auto requests = repaint_requests();
        ASSERT_EQ(requests.size(), 1U);
        EXPECT_TRUE(repaint_still_wanted(requests[0], context.passes_run()));
        EXPECT_EQ(seen_in_pass({}), c.second);
        EXPECT_EQ(seen_in_pass({}), Seen{});
        EXPECT_TRUE(repaint_requests().empty());
    }
}

TEST_F(PassFixture, RepaintRequestsFromAnotherThreadCarryThePassAndTheDeadline) {
    pass({});
    pass({});
    const auto before = std::chrono::steady_clock::now();
    std::thread([&] { context.request_repaint(std::chrono::milliseconds(200)); }).join();
    const auto requests = repaint_requests();
    ASSERT_EQ(requests.size(), 1U);
    EXPECT_EQ(requests[0].pass, 2U);
    EXPECT_GE(requests[0].due, before + std::chrono::milliseconds(200));
    EXPECT_LE(requests[0].due, std::chrono::steady_clock::now() + std::chrono::milliseconds(200));
    EXPECT_TRUE(repaint_still_wanted(requests[0], 2));
    EXPECT_TRUE(repaint_still_wanted(requests[0], 3));
    EXPECT_FALSE(repaint_still_wanted(requests[0], 4));
}

// A text field holding "merhaba", all selected, with the keyboard's focus.
class TextFieldFixture : public PassFixture {
protected:
    // Focuses the field, then runs passes with `events` until nothing
    // waits, gathering the text copied; `also` runs in each of those passes.
    std::optional<std::string> run(
        std::vector<InputEvent> events, const std::function<void()>& also = [] {}) {
        text = {"merhaba"};
        focused_ = false;
        for (int i = 0; i < 3; ++i) pass({}, [&] { field(); });
        std::optional<std::string> copied;
        for (int i = 0; i < 6; ++i) {
            auto output = pass(i == 0 ? std::move(events) : std::vector<InputEvent>{}, [&] {
                field();
                also();
            });
            if (output.copied_text) copied = output.copied_text;
        }
        return copied;
    }
    void field() {
        ImGui::SetNextWindowPos({0, 0});
        ImGui::Begin("alan");
        if (!focused_) ImGui::SetKeyboardFocusHere();
        focused_ = true;
        ImGui::InputText("##metin", text.data(), text.size(), ImGuiInputTextFlags_AutoSelectAll);
        ImGui::End();
    }
    std::vector<InputEvent> gathered(bool clipboard_shortcuts, std::uint16_t scancode) {
        InputGatherer gatherer(clipboard_shortcuts);
        const std::pair<std::uint16_t, std::uint32_t> keys[] = {{SDL_SCANCODE_LCTRL, SDL_KEYDOWN},
                                                                {scancode, SDL_KEYDOWN},
                                                                {scancode, SDL_KEYUP},
                                                                {SDL_SCANCODE_LCTRL, SDL_KEYUP}};
        for (const auto& [code, type] : keys) {
            SDL_Event event{};
            event.type = type;
            event.key.keysym.scancode = static_cast<SDL_Scancode>(code);
            event.key.keysym.mod = type == SDL_KEYUP && code == SDL_SCANCODE_LCTRL ? KMOD_NONE : KMOD_LCTRL;
            gatherer.on_event(event, 1);
        }
        return gatherer.take(screen).events;
    }

    std::array<char, 64> text{"merhaba"};
    bool focused_ = false;
};

TEST_F(TextFieldFixture, ClipboardActionsReachTheFocusedTextField) {
    struct Case {
        InputEvent action;
        std::optional<std::string> copied;
        std::string left;
    } cases[] = {
        {CopyEvent{}, "merhaba", "merhaba"},
        {CutEvent{}, "merhaba", ""},
        {PasteEvent{"dünya"}, std::nullopt, "dünya"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(run({c.action}), c.copied) << c.action.index();
        EXPECT_EQ(std::string(text.data()), c.left) << c.action.index();
    }
}

TEST_F(TextFieldFixture, CtrlCCopiesOnlyWithClipboardShortcuts) {
    EXPECT_EQ(run(gathered(true, SDL_SCANCODE_C)), "merhaba");
    const auto as_keys = gathered(false, SDL_SCANCODE_C);
    EXPECT_EQ(as_keys.size(), 4U);
    EXPECT_TRUE(std::holds_alternative<KeyEvent>(as_keys[1]));
    bool key_seen = false;
    const auto copied = run(as_keys, [&] {
        key_seen = key_seen || (ImGui::GetIO().KeyCtrl && ImGui::IsKeyPressed(SDL_SCANCODE_C, false));
    });
    EXPECT_TRUE(key_seen);
    EXPECT_EQ(copied, std::nullopt);
}

TEST(ClipboardShortcut, PasteTakesTheClipboardWithUnixLineEnds) {
    const KeyEvent ctrl_v{SDL_SCANCODE_V, true, ctrl};
    const auto clipboard = [](std::string text) { return [text] { return text; }; };
    EXPECT_EQ(clipboard_shortcut(ctrl_v, clipboard("a\r\nb\rc\n")), InputEvent(PasteEvent{"a\nb\rc\n"}));
    EXPECT_EQ(clipboard_shortcut(ctrl_v, clipboard("\r\n")), InputEvent(PasteEvent{"\n"}));
    EXPECT_EQ(clipboard_shortcut(ctrl_v, clipboard("")), std::nullopt);
    const KeyEvent alt_v{SDL_SCANCODE_V, true, {.ctrl = true, .alt = true}};
    EXPECT_EQ(clipboard_shortcut(alt_v, clipboard("x")), std::nullopt);
    EXPECT_EQ(clipboard_shortcut({SDL_SCANCODE_V, false, ctrl}, clipboard("x")), std::nullopt);
}

}  // namespace
}  // namespace qel_cizici
