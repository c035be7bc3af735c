// The real overlay (`norvale --dosya-uyari`) on a private 400 × 300 Xvfb, fed
// through a pipe as the main process feeds it.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/overlay/durum.hpp"
#include "base/files.hpp"
#include "core/platform/child_process.hpp"
#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

// Xlib's macros (None, Bool, Status) would break the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/shape.h>

namespace norvale::overlay {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The overlay inherits this process's environment: that of every window test.
class OverlayWindowTest : public testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        environment.emplace(testing::window_environment(home_path));
    }
    void TearDown() override {
        environment.reset();
        TempHome::TearDown();
    }

    std::optional<testing::ProcessEnvironment> environment;
};

// The overlay as the main process runs it: its input a pipe of ours.
class Overlay {
public:
    Overlay() {
        auto started = platform::start_with_input_pipe(NORVALE_EXE, {"--dosya-uyari"});
        if (started) child_.emplace(std::move(*started));
    }
    ~Overlay() {
        if (!child_ || exited_) return;
        ::kill(child_->process.id(), SIGKILL);
        ::waitpid(child_->process.id(), nullptr, 0);
    }
    Overlay(const Overlay&) = delete;
    Overlay& operator=(const Overlay&) = delete;

    bool started() const { return child_.has_value(); }
    int pid() const { return child_->process.id(); }
    void send(const std::string& bytes) { ASSERT_TRUE(files::write_all(child_->input.get(), bytes)); }
    void close_input() { child_->input.reset(); }

    // Its exit status when it ends within `limit`.
    std::optional<int> exit_within(std::chrono::milliseconds limit) {
        const auto deadline = Clock::now() + limit;
        do {
            int status = 0;
            if (::waitpid(pid(), &status, WNOHANG) == pid()) {
                exited_ = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(10ms);
        } while (Clock::now() < deadline);
        return std::nullopt;
    }

private:
    std::optional<platform::PipedChild> child_;
    bool exited_ = false;
};

struct Geometry {
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
    bool operator==(const Geometry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
    return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

int field(const std::string& text, const std::string& name) {
    const auto at = text.find(name);
    return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + name.size());
}

Geometry geometry_of(const std::string& window) {
    const auto info = testing::run_program("/usr/bin/xwininfo", {"-id", window}).out;
    return {field(info, "Absolute upper-left X:"), field(info, "Absolute upper-left Y:"), field(info, "Width:"),
            field(info, "Height:")};
}

// The geometry once it is `wanted`, or the last one seen after 5 s.
Geometry settled_geometry(const std::string& window, const Geometry& wanted) {
    const auto deadline = Clock::now() + 5s;
    Geometry seen = geometry_of(window);
    while (seen != wanted && Clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        seen = geometry_of(window);
    }
    return seen;
}

std::string line_of(std::size_t copies, bool ses, bool mikrofon) {
    Durum durum{{}, ses, mikrofon};
    for (std::size_t i = 0; i < copies; ++i) {
        durum.items.push_back(
            {i % 2 == 0, "klasor", "klasor/alt/rapor-" + std::to_string(i) + ".pdf", 1'500'000'000, 3'000'000'000});
    }
    return durum_line(durum);
}

// Each state gives its height at the top centre of a monitor narrower than
// the window; the window is a tool window that takes no focus and no
// pointer; the end of input closes it at once.
TEST_F(OverlayWindowTest, FollowsItsStateAsAToolWindowAndEndsWithItsInput) {
    const testing::XvfbServer xvfb("400x300x24");
    ASSERT_TRUE(xvfb.running());
    Overlay overlay;
    ASSERT_TRUE(overlay.started());
    overlay.send(line_of(1, false, false));
    const auto shown = testing::wait_for_window_of(overlay.pid());
    ASSERT_TRUE(shown);
    const std::string window = std::to_string(*shown);
    struct Case {
        std::string line;
        int height;
    };
    const std::vector<Case> cases{
        {line_of(0, false, false), 58}, {line_of(0, true, true), 84},    {line_of(1, false, false), 140},
        {line_of(1, false, true), 166}, {line_of(2, false, false), 236}, {line_of(2, true, false), 262},
    };
    for (const auto& c : cases) {
        overlay.send(c.line);
        const Geometry wanted{0, 34, 470, c.height};
        EXPECT_EQ(settled_geometry(window, wanted), wanted) << c.line;
    }

    const auto props = testing::run_program(
        "/usr/bin/xprop",
        {"-id", window, "WM_HINTS", "WM_PROTOCOLS", "_NET_WM_USER_TIME", "_NET_WM_STATE", "_NET_WM_WINDOW_TYPE"});
    for (const std::string part : {"Client accepts input or input focus: False", "_NET_WM_USER_TIME(CARDINAL) = 0",
                                   "_NET_WM_STATE_SKIP_TASKBAR", "_NET_WM_STATE_SKIP_PAGER", "_NET_WM_STATE_ABOVE",
                                   "_NET_WM_WINDOW_TYPE(ATOM) = _NET_WM_WINDOW_TYPE_NOTIFICATION"}) {
        EXPECT_NE(props.out.find(part), std::string::npos) << part << "\n" << props.out;
    }
    EXPECT_EQ(props.out.find("WM_TAKE_FOCUS"), std::string::npos) << props.out;
    const std::unique_ptr<Display, decltype(&XCloseDisplay)> x(XOpenDisplay(nullptr), XCloseDisplay);
    ASSERT_TRUE(x);
    int count = -1;
    int ordering = 0;
    XRectangle* input = XShapeGetRectangles(x.get(), *shown, ShapeInput, &count, &ordering);
    EXPECT_EQ(count, 0);
    if (input != nullptr) XFree(input);

    const auto closed = Clock::now();
    overlay.close_input();
    EXPECT_EQ(overlay.exit_within(1s), 0);
    EXPECT_LT(Clock::now() - closed, 1s);
}

// A line that is not UTF-8 ends the overlay as the end of its input does.
TEST_F(OverlayWindowTest, ALineThatIsNotUtf8EndsIt) {
    const testing::XvfbServer xvfb("400x300x24");
    ASSERT_TRUE(xvfb.running());
    Overlay overlay;
    ASSERT_TRUE(overlay.started());
    overlay.send(line_of(1, false, false));
    ASSERT_TRUE(testing::wait_for_window_of(overlay.pid()));
    overlay.send("\xff\n");
    EXPECT_EQ(overlay.exit_within(1s), 0);
}

// The window the user works in, under the overlay: as large as the screen,
// recording the clicks it gets.
class WindowBelow {
public:
    WindowBelow() : x_(XOpenDisplay(nullptr), XCloseDisplay) {
        if (!x_) return;
        window_ = XCreateSimpleWindow(x_.get(), DefaultRootWindow(x_.get()), 0, 0, 400, 300, 0, 0, 0);
        XSelectInput(x_.get(), window_, ButtonPressMask | StructureNotifyMask);
        XMapWindow(x_.get(), window_);
        for (XEvent event{}; event.type != MapNotify;) XNextEvent(x_.get(), &event);
    }

    // Whether a button press comes within 5 s.
    bool pressed() {
        const auto deadline = Clock::now() + 5s;
        while (Clock::now() < deadline) {
            while (XPending(x_.get()) > 0) {
                XEvent event;
                XNextEvent(x_.get(), &event);
                if (event.type == ButtonPress && event.xbutton.window == window_) return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

private:
    std::unique_ptr<Display, decltype(&XCloseDisplay)> x_;
    Window window_ = 0;
};

// The overlay of one copy, shown at its place.
Geometry shown_overlay(Overlay& overlay) {
    overlay.send(line_of(1, false, false));
    const auto window = testing::wait_for_window_of(overlay.pid());
    if (!window) return {};
    return settled_geometry(std::to_string(*window), {0, 34, 470, 140});
}

// A click at the overlay's centre reaches the window below.
TEST_F(OverlayWindowTest, AClickOnItReachesTheWindowBelow) {
    const testing::XvfbServer xvfb("400x300x24");
    ASSERT_TRUE(xvfb.running());
    WindowBelow below;
    Overlay overlay;
    ASSERT_TRUE(overlay.started());
    const Geometry at = shown_overlay(overlay);
    ASSERT_EQ(at, (Geometry{0, 34, 470, 140}));
    const auto click = testing::xdotool(
        {"mousemove", std::to_string(at.x + at.width / 2), std::to_string(at.y + at.height / 2), "click", "1"});
    ASSERT_EQ(click.status, 0) << click.err;
    EXPECT_TRUE(below.pressed());
}

// A fixed state looks as it did, on both painters: header, sound row, a
// copy's row.
TEST_F(OverlayWindowTest, AFixedStateLooksAsItsGoldenOnBothPainters) {
    const testing::XvfbServer xvfb("400x300x24");
    ASSERT_TRUE(xvfb.running());
    const std::vector<std::filesystem::path> fonts{testing::dejavu_sans, testing::dejavu_sans_bold};
    for (const std::string renderer : {"opengl", "yazilim"}) {
        SCOPED_TRACE(renderer);
        const auto shot = temp_root / (renderer + ".png");
        const testing::ProcessEnvironment screenshot(
            {{"QEL_CIZICI", renderer}, {"QEL_CIZICI_GORUNTU", shot.string()}, {"QEL_CIZICI_GORUNTU_SN", "1"}});
        Overlay overlay;
        ASSERT_TRUE(overlay.started());
        overlay.send(line_of(1, true, true));
        EXPECT_EQ(overlay.exit_within(30s), 0);
        const auto image = testing::read_png_file(shot);
        ASSERT_TRUE(image) << image.error();
        testing::expect_golden(*image, std::filesystem::path(NORVALE_GOLDEN_DIR) / "uyari.png", fonts);
    }
}

}  // namespace
}  // namespace norvale::overlay
