#include "qel-cizici/kopru/dongu.hpp"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

// After GoogleTest, whose names Xlib's macros (None) would take.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "qel-cizici/kopru/pencere.hpp"
#include "qel-cizici/opengl/painter.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

void ask_to_close() {
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
}

// An application made of callbacks that records what the loop did with it.
class Recorder final : public Uygulama {
public:
    std::function<void(Recorder&, UiContext&)> on_update;
    std::vector<std::string> calls;
    std::vector<Clock::time_point> updates;
    std::vector<Clock::time_point> saves;
    int frames_hidden = 0;
    SDL_Window* window = nullptr;

    void update(UiContext& ui) override {
        updates.push_back(Clock::now());
        if ((SDL_GetWindowFlags(window) & SDL_WINDOW_SHOWN) == 0) ++frames_hidden;
        if (on_update) on_update(*this, ui);
    }
    void save() override {
        calls.emplace_back("save");
        saves.push_back(Clock::now());
    }
    void on_exit() override { calls.emplace_back("exit"); }
    void raw_input_hook(UiContext& /*ui*/, RawInput& input) override {
        for (const InputEvent& event : input.events) {
            if (const auto* button = std::get_if<ButtonEvent>(&event)) buttons.push_back(*button);
        }
    }
    std::vector<ButtonEvent> buttons;
};

class WindowLoop : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb.running());
        // As every run of a window does before SDL's video starts.
        sdl_goruntusune_hazirla();
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        set_gl_window_attributes();
        PencereAyarlari look;
        look.baslik = "dongu";
        look.gorunum.inner_size = WindowSize{64, 48};
        auto created = pencere_olustur(look, SDL_WINDOW_OPENGL);
        ASSERT_TRUE(created) << created.error().full_text();
        window = std::move(*created);
        auto gl = GlPainter::create(*window, [](const std::string&) {});
        ASSERT_TRUE(gl) << gl.error().full_text();
        painter = std::move(*gl);
        app.window = window.get();
    }
    void TearDown() override {
        painter.reset();
        window.reset();
        SDL_Quit();
    }
    void run(std::chrono::milliseconds save_interval = kayit_araligi) {
        pencere_dongusunu_calistir(*window, *painter, ui, app, {.kayit_araligi = save_interval});
    }

    norvale::testing::XvfbServer xvfb;
    SdlPencere window;
    std::unique_ptr<GlPainter> painter;
    UiContext ui;
    Recorder app;
};

// After its first frames the loop waits without frames until a thread
// asks for one 200 ms later; that request brings a frame. The window was
// hidden only until the first painted frame.
TEST_F(WindowLoop, RepaintFromAnotherThreadBringsAFrame) {
    std::jthread asker;
    std::atomic<bool> asked{false};
    std::size_t frames_before = 0;
    app.on_update = [&](Recorder& self, UiContext& context) {
        if (self.updates.size() == 1) {
            asker = std::jthread([&context, &asked] {
                std::this_thread::sleep_for(200ms);
                asked = true;
                context.request_repaint(0ms);
            });
        } else if (asked && frames_before == 0) {
            frames_before = self.updates.size() - 1;
            ask_to_close();
        }
    };
    run();
    ASSERT_GE(frames_before, 1U);
    // The first frame and those of the window's showing: no frame without a reason.
    EXPECT_LE(frames_before, 4U);
    EXPECT_GE(app.updates[frames_before] - app.updates.front(), 200ms);
    EXPECT_EQ(app.frames_hidden, 1);
}

// A close the UI cancels keeps the window; the next one ends the loop with
// one save and the exit, in that order.
TEST_F(WindowLoop, CloseRequestsTheUiMayCancel) {
    int closes_seen = 0;
    app.on_update = [&](Recorder& self, UiContext& context) {
        if (self.updates.size() == 1) ask_to_close();
        if (!context.close_requested()) return;
        if (++closes_seen == 1) {
            context.send_viewport_command(CancelCloseCommand{});
            ask_to_close();
        }
    };
    run();
    EXPECT_EQ(closes_seen, 2);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"save", "exit"}));
}

// With frames coming, the application is saved once per interval and once
// more after the close, before its exit.
TEST_F(WindowLoop, SavesOnTheIntervalAndOnceAtExit) {
    constexpr auto interval = 300ms;
    const auto start = Clock::now();
    app.on_update = [&](Recorder& self, UiContext& context) {
        if (self.saves.size() < 2) {
            context.request_repaint(20ms);
        } else if (self.calls.back() != "close") {
            self.calls.emplace_back("close");
            ask_to_close();
        }
    };
    run(interval);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"save", "save", "close", "save", "exit"}));
    // The saves before the close came due on the interval.
    Clock::time_point previous = start;
    for (std::size_t i = 0; i + 1 < app.saves.size(); ++i) {
        EXPECT_GE(app.saves[i] - previous, interval) << "save " << i;
        previous = app.saves[i];
    }
}

// A click that gives the window the focus acts as well: the focus comes
// back to the window and the click follows while the loop is busy, so that
// both reach it together, as under a click-to-focus window manager.
TEST_F(WindowLoop, AClickThatFocusesTheWindowActs) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(window.get(), &info), SDL_TRUE);
    const std::string id = std::to_string(info.info.x11.window);
    const std::string root = std::to_string(DefaultRootWindow(info.info.x11.display));
    app.on_update = [&](Recorder& self, UiContext& context) {
        const std::size_t frame = self.updates.size();
        if (frame == 2) {
            const auto clicked = norvale::testing::xdotool({"windowfocus", "--sync", root, "windowfocus", "--sync", id,
                                                            "mousemove", "--window", id, "10", "10", "click", "1"});
            EXPECT_EQ(clicked.status, 0) << clicked.err;
        }
        if (frame > 2 && (self.buttons.size() >= 2 || frame > 50)) {
            ask_to_close();
        } else {
            context.request_repaint(20ms);
        }
    };
    run();
    ASSERT_EQ(app.buttons.size(), 2U);
    EXPECT_TRUE(app.buttons[0].pressed);
    EXPECT_FALSE(app.buttons[1].pressed);
    EXPECT_EQ(app.buttons[0].button, PointerButton::primary);
}

// A message that reaches the window only after it was destroyed (SDL's
// wake-up of a loop that has just ended) costs the process nothing, even
// when it is read after SDL has stopped and put back the handler it found;
// any other X error still goes to the handler before, Xlib's, which ends
// the process.
TEST_F(WindowLoop, AMessageToAWindowAlreadyGoneIsNotFatal) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    ASSERT_EQ(SDL_GetWindowWMInfo(window.get(), &info), SDL_TRUE);
    const Window gone = info.info.x11.window;
    painter.reset();
    window.reset();
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> other(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_NE(other, nullptr);
    XEvent message{};
    message.xclient.type = ClientMessage;
    message.xclient.window = gone;
    message.xclient.format = 32;
    XSendEvent(other.get(), gone, False, NoEventMask, &message);
    XFlush(other.get());
    SDL_Quit();
    XSync(other.get(), False);

    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            XGetAtomName(other.get(), static_cast<Atom>(-1));
            XSync(other.get(), False);
        },
        ::testing::ExitedWithCode(1), "BadAtom");
}

TEST(SistemImleci, EachToolkitShapeHasItsSystemPointer) {
    struct Case {
        int shape;
        std::optional<SDL_SystemCursor> pointer;
    };
    for (const Case& c : {
             Case{ImGuiMouseCursor_None, std::nullopt},
             Case{ImGuiMouseCursor_Arrow, SDL_SYSTEM_CURSOR_ARROW},
             Case{ImGuiMouseCursor_TextInput, SDL_SYSTEM_CURSOR_IBEAM},
             Case{ImGuiMouseCursor_ResizeAll, SDL_SYSTEM_CURSOR_SIZEALL},
             Case{ImGuiMouseCursor_ResizeNS, SDL_SYSTEM_CURSOR_SIZENS},
             Case{ImGuiMouseCursor_ResizeEW, SDL_SYSTEM_CURSOR_SIZEWE},
             Case{ImGuiMouseCursor_ResizeNESW, SDL_SYSTEM_CURSOR_SIZENESW},
             Case{ImGuiMouseCursor_ResizeNWSE, SDL_SYSTEM_CURSOR_SIZENWSE},
             Case{ImGuiMouseCursor_Hand, SDL_SYSTEM_CURSOR_HAND},
             Case{ImGuiMouseCursor_NotAllowed, SDL_SYSTEM_CURSOR_NO},
             Case{ImGuiMouseCursor_COUNT, SDL_SYSTEM_CURSOR_ARROW},
         }) {
        EXPECT_EQ(sistem_imleci(c.shape), c.pointer) << c.shape;
    }
}

// The shape a pass asks for is the window's pointer after it: another
// shape another cursor, "none" a hidden pointer, any shape shows it again.
TEST_F(WindowLoop, ThePointerTakesTheShapeEachPassAsksFor) {
    struct Seen {
        SDL_Cursor* cursor = nullptr;
        bool shown = false;
    };
    std::vector<Seen> seen;
    const std::vector<ImGuiMouseCursor> shapes{ImGuiMouseCursor_TextInput, ImGuiMouseCursor_None, ImGuiMouseCursor_Hand,
                                               ImGuiMouseCursor_Hand};
    app.on_update = [&](Recorder& self, UiContext& context) {
        const std::size_t frame = self.updates.size() - 1;
        if (frame > shapes.size()) return;
        if (frame > 0) seen.push_back({SDL_GetCursor(), SDL_ShowCursor(SDL_QUERY) == SDL_ENABLE});
        if (frame == shapes.size()) {
            ask_to_close();
            return;
        }
        ImGui::SetMouseCursor(shapes[frame]);
        context.request_repaint(0ms);
    };
    run();
    ASSERT_EQ(seen.size(), shapes.size());
    EXPECT_TRUE(seen[0].shown);
    EXPECT_NE(seen[0].cursor, SDL_GetDefaultCursor());
    EXPECT_FALSE(seen[1].shown);
    EXPECT_TRUE(seen[2].shown);
    EXPECT_NE(seen[2].cursor, seen[0].cursor);
    EXPECT_EQ(seen[3].cursor, seen[2].cursor) << "one cursor a shape";
}

}  // namespace
}  // namespace qel_cizici
