// The viewer window as the built program, against the real headless host:
// the host on one private X server, the window on another.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <span>
#include <string>
#include <thread>
#include <utility>

#include "app/brand/brand.hpp"
#include "core/cihazlar/bilinen.hpp"
#include "core/config/data_dir.hpp"
#include "rt/runtime.hpp"
#include "tests/e2e/two_homes.hpp"
#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/scripted_host.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::viewer_ui {
namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t host_colour = 0x3366cc;
const std::string password = "gizli-parola-1";

bool near_colour(std::span<const std::uint8_t, 4> pixel, std::uint32_t rgb) {
    const int want[3] = {static_cast<int>(rgb >> 16) & 255, static_cast<int>(rgb >> 8) & 255,
                         static_cast<int>(rgb) & 255};
    for (int i = 0; i < 3; ++i) {
        if (std::abs(pixel[i] - want[i]) > 16) return false;
    }
    return true;
}

// Whether the window shows a patch of `colour` (the ended panel's reason
// box), within 15 s.
bool shows_patch_of(std::uint32_t window, brand::Colour colour) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto image = testing::capture_window(window);
        int count = 0;
        for (std::size_t i = 0; i + 3 < image.rgba.size(); i += 4) {
            count += image.rgba[i] == colour.r && image.rgba[i + 1] == colour.g && image.rgba[i + 2] == colour.b;
        }
        if (count > 1000) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// The centre pixel of the window, once it shows `rgb` (the picture arrives
// a moment after the title).
bool centre_shows(std::uint32_t window, std::uint32_t rgb) {
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto image = testing::capture_window(window);
        if (image.width > 0 && near_colour(image.at(image.width / 2, image.height / 2), rgb)) return true;
        std::this_thread::sleep_for(100ms);
    }
    return false;
}

// Polls `done` every 50 ms for at most `limit`; whether it came true.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

class ViewerWindowTest : public e2e::TwoHomes {
protected:
    // The host on the fixture's screen, painted one colour, then the
    // viewer's own screen, which $DISPLAY names from then on.
    void start_both() {
        host_ = start_host({"--set-password", password});
        painter_ = std::make_unique<testing::ScreenPainter>(host_colour);
        painter_->sync();
        viewer_screen_ = std::make_unique<testing::XvfbServer>("1920x1080x24");
        ASSERT_TRUE(viewer_screen_->running());
    }

    // Towards the host's address unless `target` says otherwise.
    std::unique_ptr<testing::ChildProgram> open_viewer(const std::string& typed_password,
                                                       std::optional<std::string> target = std::nullopt) {
        return std::make_unique<testing::ChildProgram>(
            NORVALE_EXE, std::vector<std::string>{"--connect", target.value_or(direct_target()), "--password-stdin"},
            testing::window_environment(viewer_home(0)), typed_password + "\n");
    }

    void TearDown() override {
        viewer_screen_.reset();
        painter_.reset();
        if (host_) stop_host(host_);
        TwoHomes::TearDown();
    }

    std::unique_ptr<testing::ChildProgram> host_;
    std::unique_ptr<testing::ScreenPainter> painter_;
    std::unique_ptr<testing::XvfbServer> viewer_screen_;
};

// The titles as patterns of xdotool's search: the window layer writes the
// UTF-8 title into WM_NAME as STRING, so the dash is matched by any text.
const std::string connected_title = R"(Norvale .* e2e-host \(Linux\))";

TEST_F(ViewerWindowTest, ThePasswordConnectsThePictureShowsAndClosingEndsTheSessionWithItsRecord) {
    // A session that never touches the sound must not store its own state
    // of it, nor the level clamped for playback.
    write_viewer_settings(0, R"(, "viewer_audio": false, "viewer_audio_level": 1.3)");
    start_both();
    auto viewer = open_viewer(password);
    const auto window = testing::wait_for_window(connected_title, 20s);
    ASSERT_TRUE(window) << viewer->err();
    EXPECT_TRUE(centre_shows(*window, host_colour));

    // SDL turns SIGTERM into the same close request as the title bar's.
    viewer->send_signal(SIGTERM);
    EXPECT_EQ(viewer->wait(15s), 0) << viewer->err() << e2e::slurp(viewer_home(0) / "norvale.log");
    EXPECT_TRUE(host_->wait_for_output("bitti", 10s)) << host_->out();
    const std::string log = e2e::slurp(viewer_home(0) / "oturumlar.json");
    EXPECT_NE(log.find("izleyici"), std::string::npos) << log;
    const auto settings = nlohmann::json::parse(e2e::slurp(viewer_home(0) / "config.json"));
    EXPECT_EQ(settings.at("viewer_audio"), false);
    EXPECT_FLOAT_EQ(settings.at("viewer_audio_level").get<float>(), 1.3F);
}

TEST_F(ViewerWindowTest, AWrongPasswordEndsInThePanelWhereTheRightOneAndEnterConnect) {
    start_both();
    auto viewer = open_viewer("yanlis");
    const std::string waiting_title = "Norvale .* " + direct_target();
    const auto window = testing::wait_for_window(waiting_title, 20s);
    ASSERT_TRUE(window) << viewer->err();
    ASSERT_TRUE(shows_patch_of(*window, brand::BRAND->error_bg)) << viewer->err();
    const std::string id = std::to_string(*window);
    (void)testing::xdotool({"mousemove", "--window", id, "640", "100"});
    for (int i = 0; i < 6; ++i) (void)testing::xdotool({"key", "--delay", "60", "BackSpace"});
    (void)testing::xdotool({"type", "--delay", "60", password});
    (void)testing::xdotool({"key", "Return"});
    EXPECT_TRUE(testing::wait_for_window(connected_title, 20s)) << host_->out();
    viewer->send_signal(SIGTERM);
    EXPECT_EQ(viewer->wait(15s), 0) << viewer->err();
}

// The lowest horizontal edge of `colour` at least 30 pixels long: where it
// starts and its row; none when the window shows no such edge.
std::optional<std::pair<int, int>> lowest_edge_of(const testing::RgbaImage& image, brand::Colour colour) {
    for (int y = image.height - 1; y >= 0; --y) {
        int run = 0;
        for (int x = 0; x < image.width; ++x) {
            run = testing::shows_colour(image.at(x, y), colour) ? run + 1 : 0;
            if (run == 30) return std::make_pair(x - 29, y);
        }
    }
    return std::nullopt;
}

// A host whose key is not the one remembered for its address: the window
// shows the key-changed box, and trusting the key shown there connects and
// leaves the one entry of the address with the new fingerprint.
TEST_F(ViewerWindowTest, TrustingAChangedKeyConnectsAndRemembersTheNewFingerprint) {
    rt::Runtime runtime(rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2});
    const testing::HostScript accepting{password, {testing::host_step::AuthReply{}, testing::host_step::Accept{}}};
    auto host = runtime.block_on(testing::ScriptedHost::start(root_ / "scripted", {accepting, accepting}));
    ASSERT_TRUE(host.has_value()) << host.error().full_text();
    port_ = (*host)->port();
    const config::DataDir home(viewer_home(0));
    std::filesystem::create_directories(viewer_home(0));
    cihazlar::cihazi_hatirla(home, cihazlar::CihazRolu::Host, direct_target(), "0000-0000-0000-0000", "eski host");
    viewer_screen_ = std::make_unique<testing::XvfbServer>("1920x1080x24");
    ASSERT_TRUE(viewer_screen_->running());

    auto viewer = open_viewer(password);
    const auto window = testing::wait_for_window("Norvale .* " + direct_target(), 20s);
    ASSERT_TRUE(window) << viewer->err();
    ASSERT_TRUE(shows_patch_of(*window, brand::BRAND->error_bg)) << viewer->err();
    // The trust button is the lowest thing outlined in the error border's
    // colour (the reason box above it is the other).
    std::optional<std::pair<int, int>> button;
    ASSERT_TRUE(eventually([&] {
        button = lowest_edge_of(testing::capture_window(*window), brand::BRAND->error_border);
        return button && button->second > 300;
    })) << viewer->err();
    const std::string id = std::to_string(*window);
    (void)testing::xdotool(
        {"mousemove", "--window", id, std::to_string(button->first + 20), std::to_string(button->second - 8)});
    (void)testing::xdotool({"click", "1"});
    EXPECT_TRUE(testing::wait_for_window(R"(Norvale .* scripted-host \(Linux\))", 20s)) << viewer->err();
    viewer->send_signal(SIGTERM);
    EXPECT_EQ(viewer->wait(15s), 0) << viewer->err();

    const auto devices = cihazlar::bilinen_cihazlari_yukle(home);
    ASSERT_EQ(devices.size(), 1U);
    EXPECT_EQ(devices[0].fp, (*host)->fingerprint());
    EXPECT_EQ(devices[0].hedef, direct_target());
    EXPECT_EQ(host->get()->visits().size(), 2U);
    host->reset();
}

// A host registered with a real norvale-server is reached by its nine-digit
// ID, and its picture shows.
TEST_F(ViewerWindowTest, TheViewerReachesAHostByItsIdThroughTheServer) {
    e2e::RunningServer server = start_server("127.0.0.1");
    ASSERT_FALSE(server.settings.empty());
    write_host_settings(", " + server.settings);
    write_viewer_settings(0, ", " + server.settings);
    start_both();
    ASSERT_TRUE(host_->wait_for_output("[durum] ●", 20s)) << host_->out();
    std::string id = banner_id(*host_);
    std::erase(id, ' ');
    ASSERT_EQ(id.size(), 9U) << host_->out();
    auto viewer = open_viewer(password, id);
    const auto window = testing::wait_for_window(connected_title, 30s);
    ASSERT_TRUE(window) << viewer->err() << e2e::slurp(viewer_home(0) / "norvale.log");
    EXPECT_TRUE(centre_shows(*window, host_colour));
    viewer->send_signal(SIGTERM);
    EXPECT_EQ(viewer->wait(15s), 0) << viewer->err();
    stop_server(server);
}

// Where the host's pointer is on its own screen: "x:640 y:360 …".
std::pair<int, int> host_pointer(const std::string& display) {
    const auto where = testing::run_program("/usr/bin/xdotool", {"getmouselocation"}, {{"DISPLAY", display}});
    int x = -1;
    int y = -1;
    (void)std::sscanf(where.out.c_str(), "x:%d y:%d", &x, &y);
    return {x, y};
}

TEST_F(ViewerWindowTest, AClickOnThePicturesCentreMovesTheHostPointerToItsCentre) {
    start_both();
    auto viewer = open_viewer(password);
    const auto window = testing::wait_for_window(connected_title, 20s);
    ASSERT_TRUE(window) << viewer->err();
    ASSERT_TRUE(centre_shows(*window, host_colour));
    // The picture (1280 × 720) fills the window's width above the toast line,
    // so its centre is the middle of the width and of the area above it.
    const auto image = testing::capture_window(*window);
    int area_bottom = image.height;
    while (area_bottom > 0 && !near_colour(image.at(image.width / 2, area_bottom - 1), host_colour)) --area_bottom;
    int area_top = 0;
    while (area_top < image.height && !near_colour(image.at(image.width / 2, area_top), host_colour)) ++area_top;
    const int centre_y = (area_top + area_bottom) / 2;
    // The host screen's own pointer starts at its centre: moved away first.
    (void)testing::run_program("/usr/bin/xdotool", {"mousemove", "5", "5"}, {{"DISPLAY", x_->display()}});
    ASSERT_EQ(host_pointer(x_->display()), std::make_pair(5, 5));
    const std::string id = std::to_string(*window);
    (void)testing::xdotool({"mousemove", "--window", id, std::to_string(image.width / 2), std::to_string(centre_y)});
    (void)testing::xdotool({"click", "1"});
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    std::pair<int, int> at{-1, -1};
    while (std::chrono::steady_clock::now() < deadline) {
        at = host_pointer(x_->display());
        if (std::abs(at.first - 640) <= 1 && std::abs(at.second - 360) <= 1) break;
        std::this_thread::sleep_for(100ms);
    }
    EXPECT_LE(std::abs(at.first - 640), 1) << at.first << "," << at.second;
    EXPECT_LE(std::abs(at.second - 360), 1) << at.first << "," << at.second;
    viewer->send_signal(SIGTERM);
    EXPECT_EQ(viewer->wait(15s), 0) << viewer->err();
}

using Kind = testing::RecordedInput::Kind;
constexpr std::uint32_t key_a = 'a';
constexpr std::uint32_t key_b = 'b';
constexpr std::uint32_t key_c = 'c';
constexpr std::uint32_t key_tab = 0xff09;
constexpr std::uint32_t key_shift = 0xffe1;
constexpr std::uint32_t key_alt = 0xffe9;

}  // namespace
}  // namespace norvale::viewer_ui

namespace norvale::testing {
// How a failed comparison shows a recorded event: "press 0xff09".
void PrintTo(const RecordedInput& input, std::ostream* out) {
    static constexpr const char* kinds[] = {"press", "release", "button press", "button release"};
    *out << kinds[static_cast<int>(input.kind)] << " 0x" << std::hex << input.detail << std::dec;
}
}  // namespace norvale::testing

namespace norvale::viewer_ui {
namespace {

std::vector<testing::RecordedInput> keys_of(const std::vector<testing::RecordedInput>& recorded) {
    std::vector<testing::RecordedInput> keys;
    for (const auto& input : recorded) {
        if (input.kind == Kind::key_press || input.kind == Kind::key_release) keys.push_back(input);
    }
    return keys;
}

// The host records what reaches its screen; the viewer shows its picture
// and the pointer rests on the picture's centre.
class ViewerInputTest : public ViewerWindowTest {
protected:
    void SetUp() override {
        ViewerWindowTest::SetUp();
        start_both();
        painter_->record_input();
        viewer_ = open_viewer(password);
        const auto window = testing::wait_for_window(connected_title, 20s);
        ASSERT_TRUE(window) << viewer_->err();
        window_ = std::to_string(*window);
        ASSERT_TRUE(centre_shows(*window, host_colour));
        const auto image = testing::capture_window(*window);
        (void)testing::xdotool(
            {"mousemove", "--window", window_, std::to_string(image.width / 2), std::to_string(image.height / 2)});
        (void)testing::xdotool({"windowfocus", "--sync", window_});
    }

    void TearDown() override {
        if (viewer_) {
            viewer_->send_signal(SIGTERM);
            EXPECT_EQ(viewer_->wait(15s), 0) << viewer_->err();
        }
        ViewerWindowTest::TearDown();
    }

    std::unique_ptr<testing::ChildProgram> viewer_;
    std::string window_;
};

// Typed keys reach the host pressed and released in order; Tab goes to the
// host and leaves the window's own focus where it was, so that the next
// key still goes there; Alt+Tab stays on this computer.
TEST_F(ViewerInputTest, TypedKeysAndTabReachTheHostInOrderAndAltTabDoesNot) {
    (void)testing::xdotool({"type", "--delay", "80", "abc"});
    (void)testing::xdotool({"key", "--delay", "80", "Tab", "alt+Tab", "a"});
    const std::vector<testing::RecordedInput> wanted{
        {Kind::key_press, key_a},     {Kind::key_release, key_a},   {Kind::key_press, key_b},
        {Kind::key_release, key_b},   {Kind::key_press, key_c},     {Kind::key_release, key_c},
        {Kind::key_press, key_tab},   {Kind::key_release, key_tab}, {Kind::key_press, key_alt},
        {Kind::key_release, key_alt}, {Kind::key_press, key_a},     {Kind::key_release, key_a}};
    EXPECT_TRUE(eventually([&] { return keys_of(painter_->recorded()).size() >= wanted.size(); }));
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(keys_of(painter_->recorded()), wanted);
}

// The host scrolls 96 units a line against 120 a click: three notches make
// two clicks. Shift held while another window takes the focus is let go on
// the host.
TEST_F(ViewerInputTest, ThreeWheelNotchesScrollTwiceAndAFocusChangeLetsGoOfShift) {
    (void)testing::xdotool({"click", "--repeat", "3", "--delay", "120", "4"});
    const auto notches_up = [&] {
        return std::ranges::count(painter_->recorded(), testing::RecordedInput{Kind::button_press, 4});
    };
    EXPECT_TRUE(eventually([&] { return notches_up() >= 2; }));
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(notches_up(), 2);

    (void)testing::xdotool({"keydown", "shift"});
    ASSERT_TRUE(eventually([&] {
        return std::ranges::count(painter_->recorded(), testing::RecordedInput{Kind::key_press, key_shift}) == 1;
    }));
    ASSERT_TRUE(painter_->any_key_down());
    testing::ScreenPainter other(0x000000);
    other.record_input();  // takes the viewer screen's focus
    EXPECT_TRUE(eventually([&] { return !painter_->any_key_down(); }));
    (void)testing::xdotool({"keyup", "shift"});
}

struct CardLook {
    std::string name;
    std::string target;
};

// The waiting card of a connection under way (an address where no host
// answers for seconds) and of one that ended at once (an ID without a
// server to ask), on both painters against one golden each (made by the
// software painter, the last to write it when goldens are updated).
TEST(ViewerCards, TheConnectingAndEndedCardsLookAsTheirGoldensOnBothPainters) {
    const testing::XvfbServer screen("1920x1080x24");
    ASSERT_TRUE(screen.running());
    testing::park_pointer();
    const testing::TempDir dir("izleyici-kart");
    const std::vector<std::filesystem::path> fonts{testing::dejavu_sans, testing::dejavu_sans_bold};
    const CardLook cards[] = {{"baglaniyor", "127.0.0.1:9"}, {"bitti", "123456789"}};
    for (const auto& card : cards) {
        for (const std::string renderer : {"opengl", "yazilim"}) {
            SCOPED_TRACE(card.name + " " + renderer);
            const auto shot = dir.path() / (card.name + "-" + renderer + ".png");
            auto env = testing::window_environment(dir.path() / (card.name + "-" + renderer));
            env.insert(env.end(), {{"QEL_CIZICI", renderer},
                                   {"QEL_CIZICI_BOYUT", "640x560"},
                                   {"QEL_CIZICI_GORUNTU", shot.string()},
                                   {"QEL_CIZICI_GORUNTU_SN", "1.5"}});
            const auto run = testing::run_program(NORVALE_EXE, {"--connect", card.target}, env);
            ASSERT_EQ(run.status, 0) << run.err;
            const auto image = testing::read_png_file(shot);
            ASSERT_TRUE(image) << image.error();
            testing::expect_golden(*image, std::filesystem::path(VIEWER_GOLDENS) / ("kart-" + card.name + ".png"),
                                   fonts);
        }
    }
}

}  // namespace
}  // namespace norvale::viewer_ui
