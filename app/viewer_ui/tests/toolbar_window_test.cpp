// The toolbar of the built program against the real headless host: the
// host on one private X server, the window on another, the controls found
// on the window's own pixels and clicked with xdotool.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>

#include "app/brand/brand.hpp"
#include "tests/e2e/two_homes.hpp"
#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::viewer_ui {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string password = "gizli-parola-1";
const std::string connected_title = R"(Norvale .* e2e-host \(Linux\))";

// A stretch of pixels along a line, both ends inside.
struct Stretch {
    int from = 0;
    int to = 0;
    int middle() const { return (from + to) / 2; }
    int length() const { return to - from + 1; }
};

// The stretches of `count` pixels (`at(i)` the i-th) that `matches`.
template <class At, class Match>
std::vector<Stretch> runs(int count, At at, Match matches) {
    std::vector<Stretch> found;
    for (int i = 0; i < count; ++i) {
        if (!matches(at(i))) continue;
        if (!found.empty() && found.back().to == i - 1) {
            found.back().to = i;
        } else {
            found.push_back({i, i});
        }
    }
    return found;
}

// The toolbar's panel fill and its margins, as the window draws them.
constexpr int row_top = 8;
constexpr int item_spacing = 8;
constexpr int switch_width = 28;

// The toolbar as the window shows it: its frames along the row's top line
// from left to right (combos, the check box, the buttons, the disconnect
// button last) and the row's middle.
struct ToolbarShape {
    std::vector<Stretch> frames;
    int middle = 0;
    // The n-th frame counted from the right end, 0 being "Bağlantıyı kes".
    const Stretch& from_right(std::size_t n) const { return frames[frames.size() - 1 - n]; }
};
std::optional<ToolbarShape> toolbar_shape(const testing::RgbaImage& image) {
    if (image.width == 0) return std::nullopt;
    int height = 0;
    while (height < std::min(image.height, 120) && !testing::shows_colour(image.at(2, height), brand::BRAND->accent))
        ++height;
    if (height == 0 || height >= 120) return std::nullopt;
    const auto& panel = brand::BRAND->panel;
    ToolbarShape shape{.frames = {}, .middle = (row_top + height) / 2};
    for (const Stretch& run : runs(
             image.width, [&](int x) { return image.at(x, row_top); },
             [&](auto pixel) { return !testing::shows_colour(pixel, panel); })) {
        if (run.length() >= 20) shape.frames.push_back(run);
    }
    // Dosya gönder, Dosyalar, Özel tuşlar, Tam ekran, Gizle, Bağlantıyı kes.
    if (shape.frames.size() < 6) return std::nullopt;
    return shape;
}

// The dialog's title (shown as it is in every language).
constexpr std::string_view send_dialog_title = "Uzak cihaza gönderilecek dosyalar";

// The toolbar's controls where its shape puts them.
namespace control {
constexpr std::size_t disconnect = 0;
constexpr std::size_t actions = 3;
constexpr std::size_t files = 4;
constexpr std::size_t send_files = 5;
}  // namespace control

// Keys as a client on the host's screen receives them: a window over the
// whole screen that holds the keyboard.
class KeyRecorder {
public:
    explicit KeyRecorder(const std::string& display) : x_(XOpenDisplay(display.c_str())) {
        if (x_ == nullptr) return;
        const int screen = DefaultScreen(x_);
        window_ = XCreateSimpleWindow(x_, RootWindow(x_, screen), 0, 0, DisplayWidth(x_, screen),
                                      DisplayHeight(x_, screen), 0, 0, 0);
        XSelectInput(x_, window_, KeyPressMask | StructureNotifyMask);
        XMapRaised(x_, window_);
        XEvent event;
        do XNextEvent(x_, &event);
        while (event.type != MapNotify);
        XSetInputFocus(x_, window_, RevertToParent, CurrentTime);
        XSync(x_, False);
    }
    ~KeyRecorder() {
        if (x_ != nullptr) XCloseDisplay(x_);
    }
    KeyRecorder(const KeyRecorder&) = delete;
    KeyRecorder& operator=(const KeyRecorder&) = delete;

    // The keys pressed until all of `wanted` were, or `limit` passed.
    std::vector<KeySym> wait_for(const std::vector<KeySym>& wanted, std::chrono::milliseconds limit) {
        std::vector<KeySym> pressed;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        const auto has_all = [&] {
            return std::ranges::all_of(wanted, [&](KeySym key) { return std::ranges::count(pressed, key) > 0; });
        };
        while (x_ != nullptr && !has_all() && std::chrono::steady_clock::now() < deadline) {
            while (XPending(x_) > 0) {
                XEvent event;
                XNextEvent(x_, &event);
                if (event.type == KeyPress) pressed.push_back(XLookupKeysym(&event.xkey, 0));
            }
            std::this_thread::sleep_for(20ms);
        }
        return pressed;
    }

private:
    Display* x_;
    Window window_ = 0;
};

// A file manager's side of XDND on $DISPLAY: the offer of a URI list, a
// position, the drop once the target answers, the list when the target
// asks for it.
class XdndSource {
public:
    XdndSource() : x_(XOpenDisplay(nullptr), &XCloseDisplay) {
        if (!x_) return;
        window_ = XCreateSimpleWindow(x_.get(), DefaultRootWindow(x_.get()), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(x_.get(), atom("XdndSelection"), window_, CurrentTime);
    }

    // Drops `paths` on `target`; whether the target said it was done.
    bool drop(std::uint32_t target, const std::vector<fs::path>& paths) {
        if (!x_) return false;
        uris_.clear();
        for (const auto& path : paths) uris_ += "file://" + path.string() + "\r\n";
        constexpr long version = 5;
        send(target, "XdndEnter", {version << 24, static_cast<long>(atom("text/uri-list")), 0, 0});
        send(target, "XdndPosition", {0, (400L << 16) | 400, CurrentTime, static_cast<long>(atom("XdndActionCopy"))});
        bool dropped = false;
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (XPending(x_.get()) == 0) {
                std::this_thread::sleep_for(10ms);
                continue;
            }
            XEvent event;
            XNextEvent(x_.get(), &event);
            if (event.type == SelectionRequest) answer(event.xselectionrequest);
            if (event.type != ClientMessage) continue;
            if (event.xclient.message_type == atom("XdndFinished")) return true;
            if (event.xclient.message_type == atom("XdndStatus") && !std::exchange(dropped, true)) {
                send(target, "XdndDrop", {0, CurrentTime, 0, 0});
            }
        }
        return false;
    }

private:
    Atom atom(const char* name) const { return XInternAtom(x_.get(), name, False); }

    void send(std::uint32_t target, const char* type, std::array<long, 4> data) {
        XEvent message{};
        message.xclient = {.type = ClientMessage,
                           .serial = 0,
                           .send_event = True,
                           .display = x_.get(),
                           .window = target,
                           .message_type = atom(type),
                           .format = 32,
                           .data = {}};
        message.xclient.data.l[0] = static_cast<long>(window_);
        std::ranges::copy(data, message.xclient.data.l + 1);
        XSendEvent(x_.get(), target, False, NoEventMask, &message);
        XFlush(x_.get());
    }

    // The list, written where the target asked for it.
    void answer(const XSelectionRequestEvent& asked) {
        XChangeProperty(x_.get(), asked.requestor, asked.property, asked.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(uris_.data()), static_cast<int>(uris_.size()));
        XEvent answer{};
        answer.xselection = {.type = SelectionNotify,
                             .serial = 0,
                             .send_event = True,
                             .display = x_.get(),
                             .requestor = asked.requestor,
                             .selection = asked.selection,
                             .target = asked.target,
                             .property = asked.property,
                             .time = asked.time};
        XSendEvent(x_.get(), asked.requestor, False, NoEventMask, &answer);
        XFlush(x_.get());
    }

    std::unique_ptr<Display, decltype(&XCloseDisplay)> x_;
    Window window_ = 0;
    std::string uris_;
};

// The toast line's pixels at the window's bottom, where the newest notice
// shows.
std::vector<std::uint8_t> toast_line(const testing::RgbaImage& image) {
    const auto row = [&](int y) { return image.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * image.width * 4); };
    return {row(image.height - 24), row(image.height - 6)};
}

// Every permission on, so each control has its way.
constexpr std::string_view all_allowed = R"({"view": true, "input": true, "clipboard": true, "file_send": true,
    "file_browse": true, "audio_out": true, "audio_in": true, "restart": true})";

class ToolbarWindowTest : public e2e::TwoHomes {
protected:
    // The host on the fixture's screen with its received files in a folder
    // of the test (and `host_extra` settings), then the viewer's own screen, which $DISPLAY names from
    // then on.
    void start_both(std::string_view host_extra = "") {
        write_host_settings(
            fmt::format(R"(, "perms_approval": {0}, "perms_unattended": {0}{1})", all_allowed, host_extra));
        ::setenv("NORVALE_DOWNLOADS", host_downloads().c_str(), 1);
        host_ = start_host({"--set-password", password});
        ::unsetenv("NORVALE_DOWNLOADS");
        viewer_screen_ = std::make_unique<testing::XvfbServer>("1920x1080x24");
        ASSERT_TRUE(viewer_screen_->running());
        write_viewer_settings(0, R"(, "viewer_audio": false)");
        viewer_ = std::make_unique<testing::ChildProgram>(
            NORVALE_EXE, std::vector<std::string>{"--connect", direct_target(), "--password-stdin"},
            viewer_environment(), password + "\n");
        const auto found = testing::wait_for_window(connected_title, 20s);
        ASSERT_TRUE(found) << viewer_->err();
        window_ = *found;
        shape_ = eventually([](const testing::RgbaImage& image) { return toolbar_shape(image); });
        ASSERT_TRUE(shape_) << "no toolbar";
    }

    void TearDown() override {
        viewer_.reset();
        viewer_screen_.reset();
        if (host_) stop_host(host_);
        TwoHomes::TearDown();
    }

    fs::path host_downloads() const { return root_ / "host-indirilenler"; }
    fs::path viewer_downloads() const { return root_ / "izleyici-indirilenler"; }
    // The window's, with its received files in a folder of the test.
    std::vector<testing::EnvChange> viewer_environment() const {
        auto environment = testing::window_environment(viewer_home(0));
        environment.emplace_back("NORVALE_DOWNLOADS", viewer_downloads().string());
        return environment;
    }

    // What `look` finds in the window within 15 s.
    template <class Look>
    auto eventually(Look look) const -> decltype(look(testing::RgbaImage{})) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline) {
            if (auto found = look(testing::capture_window(window_))) return found;
            std::this_thread::sleep_for(100ms);
        }
        return {};
    }

    void click(int x, int y) const {
        (void)testing::xdotool(
            {"mousemove", "--sync", "--window", std::to_string(window_), std::to_string(x), std::to_string(y)});
        (void)testing::xdotool({"click", "1"});
    }
    void click_control(std::size_t from_right) const { click(shape_->from_right(from_right).middle(), shape_->middle); }

    // The items of the menu that opened where the pointer clicked at
    // (x, y), top to bottom: the buttons' and boxes' fills down a column
    // inside their left edge, as the toolbar's buttons are filled.
    std::vector<Stretch> menu_items(int x, int y) const {
        const auto& actions = shape_->from_right(control::actions);
        auto found = eventually([&](const testing::RgbaImage& image) -> std::optional<std::vector<Stretch>> {
            const auto fill = image.at(actions.from + 6, row_top + 3);
            const std::array<std::uint8_t, 3> colour{fill[0], fill[1], fill[2]};
            auto items = runs(
                image.height - y, [&](int i) { return image.at(x + 20, y + i); },
                [&](auto pixel) { return pixel[0] == colour[0] && pixel[1] == colour[1] && pixel[2] == colour[2]; });
            std::erase_if(items, [](const Stretch& item) { return item.length() < 20; });
            for (auto& item : items) item = {item.from + y, item.to + y};
            // Four buttons, three boxes.
            if (items.size() < 7) return std::nullopt;
            return items;
        });
        return found.value_or(std::vector<Stretch>{});
    }

    std::unique_ptr<testing::ChildProgram> host_;
    std::unique_ptr<testing::XvfbServer> viewer_screen_;
    std::unique_ptr<testing::ChildProgram> viewer_;
    std::uint32_t window_ = 0;
    std::optional<ToolbarShape> shape_;
};

TEST_F(ToolbarWindowTest, DisconnectEndsTheHostsSessionAndTheWindow) {
    start_both();
    click_control(control::disconnect);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
    EXPECT_TRUE(host_->wait_for_output("bitti", 10s)) << host_->out();
}

TEST_F(ToolbarWindowTest, TheSecureAttentionItemReachesTheHostAsControlShiftEscape) {
    start_both();
    KeyRecorder keys(x_->display());
    const auto& actions = shape_->from_right(control::actions);
    click(actions.middle(), shape_->middle);
    const auto items = menu_items(actions.middle(), shape_->middle);
    ASSERT_EQ(items.size(), 7U);
    click(actions.middle() + 20, items[0].middle());
    const std::vector<KeySym> wanted{XK_Control_L, XK_Shift_L, XK_Escape};
    const auto pressed = keys.wait_for(wanted, 10s);
    for (const KeySym key : wanted) EXPECT_EQ(std::ranges::count(pressed, key), 1) << XKeysymToString(key);
}

TEST_F(ToolbarWindowTest, AConfirmedRestartIsAskedAndTheHostSaysWhyItCannot) {
    start_both();
    const auto& actions = shape_->from_right(control::actions);
    click(actions.middle(), shape_->middle);
    const auto items = menu_items(actions.middle(), shape_->middle);
    ASSERT_EQ(items.size(), 7U);
    click(actions.middle() + 20, items[2].middle());
    // The confirmation's "Yeniden başlat" is the one destructive button
    // below the toolbar.
    const auto confirm = eventually([&](const testing::RgbaImage& image) -> std::optional<std::pair<int, int>> {
        for (int y = 80; y < image.height; y += 2) {
            const auto fills = runs(
                image.width, [&](int x) { return image.at(x, y); },
                [](auto pixel) { return testing::shows_colour(pixel, brand::BRAND->error_bg); });
            for (const auto& fill : fills) {
                if (fill.length() > 40) return std::pair{fill.middle(), y + 6};
            }
        }
        return std::nullopt;
    });
    ASSERT_TRUE(confirm) << "no confirmation";
    // The toast line at the bottom shows the newest notice: the window's
    // own first, then the host's refusal, each another text.
    const auto before = toast_line(testing::capture_window(window_));
    click(confirm->first, confirm->second);
    const auto asked = eventually([&](const testing::RgbaImage& image) -> std::optional<std::vector<std::uint8_t>> {
        auto line = toast_line(image);
        if (line == before) return std::nullopt;
        return line;
    });
    ASSERT_TRUE(asked) << "no notice of the request";
    EXPECT_TRUE(host_->wait_for_output("yeniden başlatıyor", 10s)) << host_->out();
    const auto refused = eventually([&](const testing::RgbaImage& image) -> std::optional<bool> {
        const auto line = toast_line(image);
        if (line == before || line == *asked) return std::nullopt;
        return true;
    });
    EXPECT_TRUE(refused) << "no refusal from the host";
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
}

TEST_F(ToolbarWindowTest, SoundOnComesBackFromTheHostAndPaintsTheSpeakerInPrimary) {
    start_both();
    // The speaker and the microphone stand before "Dosya gönder" after a
    // separator: [speaker][mic] | [Dosya gönder].
    const int speaker =
        shape_->from_right(control::send_files).from - (3 * item_spacing) - 1 - switch_width - (switch_width / 2);
    const auto primary_pixels = [&](const testing::RgbaImage& image) {
        int count = 0;
        for (int y = shape_->middle - 9; y <= shape_->middle + 9; ++y) {
            for (int x = speaker - 12; x <= speaker + 12; ++x)
                count += testing::shows_colour(image.at(x, y), brand::BRAND->primary);
        }
        return count;
    };
    EXPECT_EQ(primary_pixels(testing::capture_window(window_)), 0) << "the sound starts off";
    click(speaker, shape_->middle);
    const auto painted = eventually([&](const testing::RgbaImage& image) -> std::optional<int> {
        const int count = primary_pixels(image);
        if (count < 8) return std::nullopt;
        return count;
    });
    EXPECT_TRUE(painted) << "the speaker never turned primary";
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
    const std::string settings = e2e::slurp(viewer_home(0) / "config.json");
    EXPECT_NE(settings.find(R"("viewer_audio": true)"), std::string::npos) << settings;
}

TEST_F(ToolbarWindowTest, FilesPickedInTheSystemDialogLandInTheHostsDownloads) {
    start_both();
    const fs::path chosen = root_ / "gönderilecek rapor.txt";
    std::ofstream(chosen) << "toolbar ile gönderildi";
    click_control(control::send_files);
    const auto dialog = testing::wait_for_window(std::string(send_dialog_title), 20s);
    ASSERT_TRUE(dialog) << viewer_->err();
    (void)testing::xdotool({"windowfocus", "--sync", std::to_string(*dialog)});
    std::this_thread::sleep_for(1s);  // the chooser takes keys a moment after it maps
    for (std::vector<std::string> step :
         {std::vector<std::string>{"key", "ctrl+l"}, {"type", "--delay", "30", chosen.string()}, {"key", "Return"}}) {
        (void)testing::xdotool(std::move(step));
        std::this_thread::sleep_for(300ms);
    }
    const fs::path landed = host_downloads() / chosen.filename();
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline && e2e::slurp(landed) != "toolbar ile gönderildi") {
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_EQ(e2e::slurp(landed), "toolbar ile gönderildi") << host_->out();
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
}

TEST_F(ToolbarWindowTest, ClosingTheWindowWhileTheDialogShowsClosesBoth) {
    start_both();
    click_control(control::send_files);
    const auto dialog = testing::wait_for_window(std::string(send_dialog_title), 20s);
    ASSERT_TRUE(dialog) << viewer_->err();
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(10s), 0) << "the window waited for the dialog";
    EXPECT_FALSE(testing::wait_for_window(std::string(send_dialog_title), 1s));
}

// The file window's two panes on the window's pixels: the areas of the
// panel's fill of one width side by side, from the first line that shows
// both to the last.
struct Panes {
    Stretch local;
    Stretch remote;
    int top = 0;
    int bottom = 0;
};
std::optional<Panes> file_panes(const testing::RgbaImage& image) {
    std::optional<Panes> found;
    for (int y = 0; y < image.height; ++y) {
        auto wide = runs(
            image.width, [&](int x) { return image.at(x, y); },
            [](auto pixel) { return testing::shows_colour(pixel, brand::BRAND->panel); });
        std::erase_if(wide, [](const Stretch& run) { return run.length() < 180; });
        if (wide.size() != 2 || std::abs(wide[0].length() - wide[1].length()) > 2) continue;
        if (!found) found = Panes{.local = wide[0], .remote = wide[1], .top = y, .bottom = y};
        found->bottom = y;
    }
    return found;
}

// How many pixels of the line `y` across `across` are `colour`.
int pixels_of(const testing::RgbaImage& image, int y, const Stretch& across, brand::Colour colour) {
    int count = 0;
    for (int x = across.from; x <= across.to; ++x) count += testing::shows_colour(image.at(x, y), colour) ? 1 : 0;
    return count;
}

// The remote pane's lines of ink, from the top of the panes: what the pane
// shows are its header, path and search row, then a line per list row.
struct RemoteLines {
    Panes panes;
    Stretch inside;
    std::vector<Stretch> lines;
    int top_of(std::size_t line) const { return lines[line].from + panes.top; }
    int bottom_of(std::size_t line) const { return lines[line].to + panes.top; }
};
std::optional<RemoteLines> remote_lines(const testing::RgbaImage& image) {
    const auto panes = file_panes(image);
    if (!panes) return std::nullopt;
    const Stretch inside{panes->remote.from + 4, panes->remote.to - 4};
    auto lines = runs(
        panes->bottom - panes->top, [&](int i) { return panes->top + i; },
        [&](int y) { return pixels_of(image, y, inside, brand::BRAND->panel) < inside.length(); });
    return RemoteLines{*panes, inside, std::move(lines)};
}

// Whether the lines `from` to `to` of the image across `across` hold no
// primary ink, which the loading row's spinner and a root's monitor glyph
// have.
bool without_primary_ink(const testing::RgbaImage& image, int from, int to, const Stretch& across) {
    for (int y = from; y <= to; ++y) {
        if (pixels_of(image, y, across, brand::BRAND->primary) > 0) return false;
    }
    return true;
}

// The remote pane's first list row, once it is a file's.
struct FileRow {
    Panes panes;
    Stretch row;
};
std::optional<FileRow> first_remote_file_row(const testing::RgbaImage& image) {
    const auto remote = remote_lines(image);
    if (!remote || remote->lines.size() < 4) return std::nullopt;
    const Stretch row{remote->top_of(3), remote->bottom_of(3)};
    if (!without_primary_ink(image, row.from, row.to, remote->inside)) return std::nullopt;
    return FileRow{remote->panes, row};
}

// The remote pane shows an open folder's list, not its loading row.
std::optional<bool> open_folder_shown(const testing::RgbaImage& image) {
    const auto remote = remote_lines(image);
    if (!remote || remote->lines.size() < 3) return std::nullopt;
    if (!without_primary_ink(image, remote->bottom_of(2) + 1, remote->panes.bottom, remote->inside))
        return std::nullopt;
    return true;
}

// Two files dropped on the window while its file window shows the host's
// roots: with two the root list stays, where nothing may be written; a
// single root is opened at once, and its folder is writable.
class FileDropTest : public ToolbarWindowTest {
protected:
    // The host offering `roots` (made here), the file window open on them
    // and past the first notices; the two files dropped, as their names.
    std::vector<std::string> drop_with_roots(const std::vector<fs::path>& roots) {
        std::string listed;
        for (const auto& root : roots) {
            fs::create_directories(root);
            listed += fmt::format(R"({}"{}")", listed.empty() ? "" : ", ", root.string());
        }
        start_both(fmt::format(R"(, "browse_roots": [{}])", listed));
        if (HasFatalFailure()) return {};
        click_control(control::files);
        // The first-seen device's notice goes after 6 s; the listing comes meanwhile.
        std::this_thread::sleep_for(7s);
        if (roots.size() == 1) {
            EXPECT_TRUE(eventually([](const testing::RgbaImage& image) { return open_folder_shown(image); }))
                << "the only root never opened";
        }
        before_drop_ = toast_line(testing::capture_window(window_));
        const std::vector<fs::path> dropped{root_ / "birinci.txt", root_ / "ikinci.txt"};
        for (const auto& file : dropped) std::ofstream(file) << file.filename().string();
        EXPECT_TRUE(XdndSource().drop(window_, dropped)) << "the window did not take the drop";
        return {"birinci.txt", "ikinci.txt"};
    }

    bool notice_changed() const {
        return eventually([&](const testing::RgbaImage& image) -> std::optional<bool> {
                   if (toast_line(image) == before_drop_) return std::nullopt;
                   return true;
               })
            .has_value();
    }

    std::vector<std::uint8_t> before_drop_;
};

TEST_F(FileDropTest, OnTheRootListTheDropIsRefusedAndNothingIsSent) {
    const std::vector<fs::path> roots{root_ / "paylasim-a", root_ / "paylasim-b"};
    const auto names = drop_with_roots(roots);
    ASSERT_FALSE(names.empty());
    EXPECT_TRUE(notice_changed()) << "no refusal shown";
    std::this_thread::sleep_for(3s);
    for (const auto& folder : {roots[0], roots[1], host_downloads()}) {
        for (const auto& name : names) EXPECT_FALSE(fs::exists(folder / name)) << folder / name;
    }
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
}

TEST_F(FileDropTest, IntoTheOpenWritableFolderTheFilesArriveThere) {
    const fs::path root = root_ / "paylasim";
    const auto names = drop_with_roots({root});
    ASSERT_FALSE(names.empty());
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    const auto arrived = [&] {
        return std::ranges::all_of(names, [&](const std::string& name) { return e2e::slurp(root / name) == name; });
    };
    while (!arrived() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(arrived()) << host_->out() << viewer_->err();
    EXPECT_FALSE(fs::exists(host_downloads() / names[0])) << "sent instead of uploaded";
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
}

// A button filled with `colour` above the line `below`: the stretch of its
// top line (at least 40 points) and its lines.
struct Button {
    Stretch across;
    int top = 0;
    int bottom = 0;
    int middle() const { return (top + bottom) / 2; }
};
std::optional<Button> filled_button(const testing::RgbaImage& image, brand::Colour colour, int below) {
    for (int y = 0; y < std::min(below, image.height); ++y) {
        for (const Stretch& run : runs(
                 image.width, [&](int x) { return image.at(x, y); },
                 [&](auto pixel) { return testing::shows_colour(pixel, colour); })) {
            if (run.length() < 40) continue;
            int bottom = y;
            while (bottom + 1 < image.height && testing::shows_colour(image.at(run.from + 2, bottom + 1), colour))
                ++bottom;
            return Button{run, y, bottom};
        }
    }
    return std::nullopt;
}

// The conflict dialog's "Yeniden adlandır": once the backdrop dims the
// toolbar's fill, the dialog's "Üzerine yaz" is the one primary fill, and
// along its top line the outlines of "Atla" and "Yeniden adlandır" follow.
std::optional<std::pair<int, int>> rename_answer(const testing::RgbaImage& image) {
    if (image.width == 0 || testing::shows_colour(image.at(2, 2), brand::BRAND->panel)) return std::nullopt;
    const auto overwrite = filled_button(image, brand::BRAND->primary, image.height);
    if (!overwrite) return std::nullopt;
    auto after = runs(
        image.width, [&](int x) { return image.at(x, overwrite->top); },
        [](auto pixel) { return !testing::shows_colour(pixel, brand::BRAND->panel); });
    std::erase_if(after, [&](const Stretch& run) { return run.from <= overwrite->across.to + 1; });
    if (after.size() < 2) return std::nullopt;
    return std::pair{after[1].middle(), overwrite->middle()};
}

// Through the file window as a user works it: "Dosyalar" opens the one
// root at once, a click selects its file and "← İndir" brings it into the
// viewer's folder; the same again finds the name taken, and "Yeniden
// adlandır" keeps both.
TEST_F(ToolbarWindowTest, AFileDownloadedThroughTheFileWindowArrivesAndAgainUnderANumberedName) {
    const fs::path root = root_ / "paylasim";
    fs::create_directories(root);
    std::string report;
    for (int line = 0; report.size() < 300000; ++line) report += fmt::format("rapor satırı {}\n", line);
    std::ofstream(root / "rapor.txt", std::ios::binary) << report;
    start_both(fmt::format(R"(, "browse_roots": ["{}"])", root.string()));
    click_control(control::files);
    const auto file = eventually([](const testing::RgbaImage& image) { return first_remote_file_row(image); });
    ASSERT_TRUE(file) << "the root's file never showed";
    // Selecting the row makes "← İndir" the toolbar's one primary button
    // ("Yükle →" wants a local row); a download empties the selection.
    const auto select_and_download = [&] {
        click(file->panes.remote.middle(), file->row.middle());
        const auto download = eventually([&](const testing::RgbaImage& image) {
            return filled_button(image, brand::BRAND->primary, file->panes.top);
        });
        if (download) click(download->across.middle(), download->middle());
        return download.has_value();
    };
    const auto arrived = [&](const fs::path& path) {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while (std::chrono::steady_clock::now() < deadline && e2e::slurp(path) != report) {
            std::this_thread::sleep_for(100ms);
        }
        return e2e::slurp(path) == report;
    };
    ASSERT_TRUE(select_and_download()) << "\"← İndir\" never enabled";
    ASSERT_TRUE(arrived(viewer_downloads() / "rapor.txt")) << viewer_->err();

    ASSERT_TRUE(select_and_download()) << "\"← İndir\" never enabled again";
    const auto rename = eventually([](const testing::RgbaImage& image) { return rename_answer(image); });
    ASSERT_TRUE(rename) << "no conflict dialog";
    click(rename->first, rename->second);
    EXPECT_TRUE(arrived(viewer_downloads() / "rapor (1).txt")) << viewer_->err();
    EXPECT_EQ(e2e::slurp(viewer_downloads() / "rapor.txt"), report);
    viewer_->send_signal(SIGTERM);
    EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
}

}  // namespace
}  // namespace norvale::viewer_ui
