// The main window end to end: the program in main mode under its own Xvfb,
// and diagnostic viewers (--test-connect, no password) from a second home
// whose requests are answered by clicking the prompt.
#include <signal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "base/files.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
using testing::ChildProgram;
using testing::eventually;

std::uint16_t free_udp_port() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
    return socket.local_endpoint().port();
}

// Where the prompt's parts lie in the 1000 x 700 window, with the two
// switchable rows the host offers here (mouse and keyboard, sending files)
// and the DejaVu fonts.
struct Spot {
    int x = 0;
    int y = 0;
};
constexpr Spot view_only_button{500, 496};
constexpr Spot refuse_button{400, 548};
constexpr Spot accept_button{600, 548};
constexpr Spot input_switch{324, 382};

// A request waits this long on screen before its answers take clicks.
constexpr auto answer_guard = 800ms;

const std::string admitted_line_start = "[yetki] SessionPerms { view: true, ";

std::string perms_line(bool input, bool file_send) {
    return fmt::format(
        "[yetki] SessionPerms {{ view: true, input: {}, clipboard: false, file_send: {}, "
        "file_browse: false, audio_out: false, audio_in: false, restart: false }}",
        input, file_send);
}

class PromptWindowTest : public testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        viewer_home_ = temp_root / "izleyici";
        runtime_dir_ = temp_root / "run";
        port_ = free_udp_port();
        // Only two permissions can be offered, so the prompt has two switches.
        put(home_path / "config.json",
            fmt::format(
                R"({{"id": "123456789", "direct_port": {}, "display_name": "test-host", "perms_approval": {{"view": true,
              "input": true, "clipboard": false, "file_send": true, "file_browse": false, "audio_out": false,
              "audio_in": false, "restart": false}}}})",
                port_));
        std::filesystem::create_directories(viewer_home_);
        std::filesystem::create_directories(runtime_dir_);
        std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
    }

    // A runtime folder of its own: the single-instance lock and the raise
    // listener live there, and other tests run main mode at the same time.
    std::vector<testing::EnvChange> window_env(const std::string& painter = "opengl") const {
        return {{"XDG_RUNTIME_DIR", runtime_dir_.string()},
                {"QEL_CIZICI", painter},
                {"NORVALE_UPDATE_URL", ""},
                {"NORVALE_ADS_URL", ""},
                {"NORVALE_YAZITIPI", "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"},
                {"NORVALE_YAZITIPI_KALIN", "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"}};
    }

    // The main window's position on the screen, once it is shown.
    bool find_window() {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            const auto found =
                testing::run_program("/usr/bin/xdotool", {"search", "--onlyvisible", "--name", "^Norvale$"});
            if (found.status == 0 && !found.out.empty()) {
                const auto geometry = testing::run_program(
                    "/usr/bin/xdotool", {"getwindowgeometry", found.out.substr(0, found.out.find('\n'))});
                int x = 0;
                int y = 0;
                if (std::sscanf(geometry.out.c_str(), "%*[^\n]\n  Position: %d,%d", &x, &y) == 2) {
                    origin_ = {x, y};
                    return true;
                }
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    void click(Spot spot) const {
        (void)testing::run_program("/usr/bin/xdotool", {"mousemove", std::to_string(origin_.x + spot.x),
                                                        std::to_string(origin_.y + spot.y), "click", "1"});
    }

    // A diagnostic viewer that stays connected `seconds` once admitted and
    // gives up 15 s later than that.
    std::unique_ptr<ChildProgram> viewer(int seconds = 1) const {
        const std::vector<std::string> args = {"--test-connect", fmt::format("127.0.0.1:{}", port_), "--seconds",
                                               std::to_string(seconds)};
        return std::make_unique<ChildProgram>(NORVALE_EXE, args,
                                              std::vector<testing::EnvChange>{{"NORVALE_HOME", viewer_home_.string()}});
    }
    static bool waits_for_approval(ChildProgram& v) {
        return v.wait_for_output("Uzak kullanıcının onayı bekleniyor…", 20s);
    }

    std::uint16_t port_ = 0;
    std::filesystem::path viewer_home_;
    std::filesystem::path runtime_dir_;
    Spot origin_;
};

// Each answer reaches the viewer: view only, a refusal, and acceptance with
// the mouse and keyboard switched off.
TEST_F(PromptWindowTest, EachAnswerOfThePromptReachesTheViewer) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ChildProgram window(NORVALE_EXE, {}, window_env());
    ASSERT_TRUE(find_window()) << window.err();

    struct Row {
        std::string name;
        std::vector<Spot> clicks;
        std::string expected;
    };
    const std::vector<Row> rows = {
        {"view only", {view_only_button}, perms_line(false, false)},
        {"refused", {refuse_button}, "Uzak kullanıcı bağlantıyı reddetti"},
        {"accepted without mouse and keyboard", {input_switch, accept_button}, perms_line(false, true)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = viewer();
        ASSERT_TRUE(waits_for_approval(*v)) << v->out();
        std::this_thread::sleep_for(answer_guard);
        for (const Spot& spot : row.clicks) {
            click(spot);
            std::this_thread::sleep_for(300ms);
        }
        v->wait(30s);
        EXPECT_NE(v->out().find(row.expected), std::string::npos) << v->out();
    }
    window.send_signal(SIGTERM);
}

// Requests wait in turn. One whose viewer left goes once the host sees the
// connection gone (the QUIC idle timeout of a killed viewer); one nobody
// answers is refused after 60 s and leaves the screen to the next.
TEST_F(PromptWindowTest, RequestsQueueAndOnesThatEndedLeaveTheScreen) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ChildProgram window(NORVALE_EXE, {}, window_env());
    ASSERT_TRUE(find_window()) << window.err();
    const auto accept_shown = [&](ChildProgram& v) {
        std::this_thread::sleep_for(answer_guard);
        click(accept_button);
        EXPECT_TRUE(v.wait_for_output(admitted_line_start, 20s)) << v.out();
    };

    auto first = viewer();
    ASSERT_TRUE(waits_for_approval(*first)) << first->out();
    auto second = viewer();
    ASSERT_TRUE(waits_for_approval(*second)) << second->out();
    accept_shown(*first);
    accept_shown(*second);  // on screen once the first was answered

    auto leaving = viewer();
    ASSERT_TRUE(waits_for_approval(*leaving)) << leaving->out();
    auto behind = viewer(40);
    ASSERT_TRUE(waits_for_approval(*behind)) << behind->out();
    leaving.reset();  // killed before anyone answered
    // Had the request stayed, the click would answer it instead.
    std::this_thread::sleep_for(25s);
    accept_shown(*behind);
    behind.reset();

    auto unanswered = viewer(60);
    ASSERT_TRUE(waits_for_approval(*unanswered)) << unanswered->out();
    EXPECT_TRUE(unanswered->wait_for_output("Uzak kullanıcı yanıt vermedi", 70s)) << unanswered->out();
    auto next = viewer();
    ASSERT_TRUE(waits_for_approval(*next)) << next->out();
    accept_shown(*next);
    window.send_signal(SIGTERM);
}

// The text on the X CLIPBOARD, as another X client reads it.
std::string clipboard_text() { return testing::run_program("/usr/bin/xclip", {"-o", "-selection", "clipboard"}).out; }

// The horizontal runs of the window's row `y` (and the 10 rows on either
// side) between `from` and `to` holding anything but the card's white,
// joined across gaps under 8: on the password row the password's letters,
// then its copy button's icon, then the renew button's.
std::vector<int> ink_centres(const testing::RgbaImage& shot, int y, int from, int to) {
    std::vector<std::pair<int, int>> runs;
    for (int x = from; x < to; ++x) {
        bool ink = false;
        for (int dy = -10; dy <= 10 && !ink; ++dy) {
            const auto pixel = shot.at(x, y + dy);
            ink = pixel[0] < 200 || pixel[1] < 200 || pixel[2] < 200;
        }
        if (!ink) continue;
        if (!runs.empty() && x - runs.back().second < 8) {
            runs.back().second = x;
        } else {
            runs.emplace_back(x, x);
        }
    }
    std::vector<int> centres;
    for (const auto& [first, last] : runs) centres.push_back((first + last) / 2);
    return centres;
}

class ThisDeviceWindowTest : public PromptWindowTest {
protected:
    // The main window on an X server of its own, once shown; the test
    // stops unless `shown` holds its X window afterwards.
    std::unique_ptr<ChildProgram> open_window() {
        xvfb_.emplace();
        if (!xvfb_->running()) return nullptr;
        auto window = std::make_unique<ChildProgram>(NORVALE_EXE, std::vector<std::string>{}, window_env());
        if (find_window()) shown = testing::wait_for_window("Norvale");
        EXPECT_TRUE(shown.has_value()) << window->err();
        return window;
    }
    // Clicks the password row's `from_end`-th button from its end (1: renew,
    // 2: copy), found on the window's pixels.
    void click_password_button(std::uint32_t window, int from_end) const {
        // A button's hover text lies on the row while the pointer rests on it.
        testing::park_pointer();
        std::this_thread::sleep_for(500ms);
        // Within the card: the page's scroll bar lies beyond it.
        const auto centres = ink_centres(testing::capture_window(window), password_row_y, 600, 940);
        ASSERT_GE(centres.size(), 3U);
        click({centres[centres.size() - from_end], password_row_y});
        std::this_thread::sleep_for(400ms);
    }
    std::unique_ptr<ChildProgram> viewer_with(const std::string& password, int seconds = 0) const {
        return std::make_unique<ChildProgram>(
            NORVALE_EXE,
            std::vector<std::string>{"--test-connect", fmt::format("127.0.0.1:{}", port_), "--password", password,
                                     "--seconds", std::to_string(seconds)},
            std::vector<testing::EnvChange>{{"NORVALE_HOME", viewer_home_.string()}});
    }
    std::optional<testing::XvfbServer> xvfb_;
    std::optional<std::uint32_t> shown;
    static constexpr int password_row_y = 232;
    static constexpr Spot copy_id_button{476, 233};
    static constexpr Spot incoming_switch{938, 363};
    static constexpr Spot new_password_field{813, 612};
    static constexpr Spot set_password_button{921, 612};
    static constexpr Spot port_field{855, 517};
    static constexpr std::pair<int, int> port_notice_rows{549, 572};
    static constexpr int toast_row = 661;
    // With viewers connected, above the access card.
    static constexpr Spot second_disconnect_button{877, 434};
    static constexpr Spot first_permissions_fold{300, 400};
    static constexpr Spot first_input_switch{288, 428};
};

// The ID reaches the clipboard as its nine digits; the copied one-time
// password admits a viewer; once renewed, the old one is refused and the
// newly copied one admits.
TEST_F(ThisDeviceWindowTest, TheIdAndPasswordAreCopiedAndTheRenewedPasswordReplacesTheOld) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ChildProgram window(NORVALE_EXE, {}, window_env());
    ASSERT_TRUE(find_window()) << window.err();
    const auto id = testing::wait_for_window("Norvale");
    ASSERT_TRUE(id.has_value());
    click(copy_id_button);
    EXPECT_TRUE(eventually([] { return clipboard_text() == "123456789"; }, 5s)) << clipboard_text();

    click_password_button(*id, 2);
    const std::string old_password = clipboard_text();
    ASSERT_EQ(old_password.size(), 8U) << old_password;
    auto admitted = viewer_with(old_password);
    EXPECT_TRUE(admitted->wait_for_output(admitted_line_start, 20s)) << admitted->out();
    admitted->wait(20s);

    click_password_button(*id, 1);
    click_password_button(*id, 2);
    const std::string new_password = clipboard_text();
    ASSERT_EQ(new_password.size(), 8U) << new_password;
    EXPECT_NE(new_password, old_password);
    auto refused = viewer_with(old_password);
    refused->wait(30s);
    EXPECT_NE(refused->out().find("Parola hatalı"), std::string::npos) << refused->out();
    auto renewed = viewer_with(new_password);
    EXPECT_TRUE(renewed->wait_for_output(admitted_line_start, 20s)) << renewed->out();
    window.send_signal(SIGTERM);
}

// Whether `port` can be bound on every IPv4 address: no listener holds it.
bool udp_port_free(std::uint16_t port) {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io);
    boost::system::error_code error;
    socket.open(boost::asio::ip::udp::v4(), error);
    socket.bind({boost::asio::ip::udp::v4(), port}, error);
    return !error;
}

// Switching incoming connections off saves the settings at once and the
// host closes its direct listener.
TEST_F(ThisDeviceWindowTest, SwitchingIncomingConnectionsOffClosesTheDirectListener) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ChildProgram window(NORVALE_EXE, {}, window_env());
    ASSERT_TRUE(find_window()) << window.err();
    ASSERT_TRUE(eventually([&] { return !udp_port_free(port_); }, 10s));
    click(incoming_switch);
    EXPECT_TRUE(eventually([&] { return udp_port_free(port_); }, 10s));
    const auto saved = files::read_file(home_path / "config.json").value().value_or("");
    EXPECT_NE(saved.find(R"("accept_incoming": false)"), std::string::npos) << saved;
    window.send_signal(SIGTERM);
}

// Whether `pixel` is within 40 per channel of `colour`.
bool looks_like(std::span<const std::uint8_t, 4> pixel, std::array<int, 3> colour) {
    for (std::size_t c = 0; c < 3; ++c) {
        if (std::abs(pixel[c] - colour[c]) > 40) return false;
    }
    return true;
}

// The pixels of the content side like `colour` in the rows from `top` to
// `bottom`.
int pixels_like(const testing::RgbaImage& shot, std::array<int, 3> colour, int top, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = 240; x < shot.width; ++x) {
            count += looks_like(shot.at(x, y), colour) ? 1 : 0;
        }
    }
    return count;
}
// From the first to the last pixel of row `y` on the content side like
// `colour`.
int span_like(const testing::RgbaImage& shot, std::array<int, 3> colour, int y) {
    int first = -1;
    int last = -1;
    for (int x = 240; x < shot.width; ++x) {
        if (!looks_like(shot.at(x, y), colour)) continue;
        first = first < 0 ? x : first;
        last = x;
    }
    return first < 0 ? 0 : last - first + 1;
}
constexpr std::array<int, 3> warning_colour{0xC4, 0x93, 0x4F};  // the brand's
constexpr std::array<int, 3> primary_colour{0x21, 0x12, 0x61};

std::string saved_settings(const std::filesystem::path& home) {
    return files::read_file(home / "config.json").value().value_or("");
}

// A drag shows other ports without taking them; a typed one is taken when
// the field lets go of the keyboard: saved, and the host listens there.
TEST_F(ThisDeviceWindowTest, ThePortFieldTakesATypedPortWhenItLetsGoAndNotADraggedOne) {
    const auto window = open_window();
    ASSERT_TRUE(shown.has_value());
    ASSERT_TRUE(eventually([&] { return !udp_port_free(port_); }, 10s));
    const std::string chosen = fmt::format(R"("direct_port": {})", port_);
    const auto at = [&](int dx) { return std::to_string(origin_.x + port_field.x + dx); };
    const std::string y = std::to_string(origin_.y + port_field.y);
    (void)testing::xdotool({"mousemove", at(0), y, "mousedown", "1"});
    for (int dx = 10; dx <= 80; dx += 10) {
        (void)testing::xdotool({"mousemove", at(dx), y});
        std::this_thread::sleep_for(50ms);
    }
    (void)testing::xdotool({"mouseup", "1"});
    std::this_thread::sleep_for(600ms);
    EXPECT_NE(saved_settings(home_path).find(chosen), std::string::npos) << saved_settings(home_path);
    EXPECT_FALSE(udp_port_free(port_));

    const std::uint16_t typed = free_udp_port();
    (void)testing::xdotool({"mousemove", at(0), y, "click", "--repeat", "2", "--delay", "80", "1"});
    std::this_thread::sleep_for(300ms);
    (void)testing::xdotool({"key", "ctrl+a"});
    (void)testing::xdotool({"type", "--delay", "60", std::to_string(typed)});
    std::this_thread::sleep_for(300ms);
    EXPECT_NE(saved_settings(home_path).find(chosen), std::string::npos) << "taken while still typed";
    (void)testing::xdotool({"key", "Return"});
    EXPECT_TRUE(eventually([&] { return !udp_port_free(typed); }, 10s));
    EXPECT_NE(saved_settings(home_path).find(fmt::format(R"("direct_port": {})", typed)), std::string::npos)
        << saved_settings(home_path);
    window->send_signal(SIGTERM);
}

// With the chosen port held by another socket the host falls back to the
// next one, and the page names the port in use under the access card.
TEST_F(ThisDeviceWindowTest, APortHeldByAnotherSocketShowsThePortInUse) {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket holder(io, {boost::asio::ip::udp::v4(), port_});
    const auto window = open_window();
    ASSERT_TRUE(shown.has_value());
    const auto fallback = static_cast<std::uint16_t>(port_ + 1);
    ASSERT_TRUE(eventually([&] { return !udp_port_free(fallback); }, 15s));
    std::this_thread::sleep_for(600ms);
    const auto shot = testing::capture_window(*shown);
    EXPECT_GT(pixels_like(shot, warning_colour, port_notice_rows.first, port_notice_rows.second), 100);
    window->send_signal(SIGTERM);
}

// A permanent password whose save fails is still taken by the host, and
// the notice is the failure's, not the success's.
TEST_F(ThisDeviceWindowTest, APermanentPasswordThatCannotBeSavedToastsTheFailureAndStillAdmits) {
    const auto window = open_window();
    ASSERT_TRUE(shown.has_value());
    // A folder where the settings file was: writing it fails.
    std::filesystem::remove(home_path / "config.json");
    std::filesystem::create_directories(home_path / "config.json" / "dolu");
    click(new_password_field);
    (void)testing::run_program("/usr/bin/xdotool", {"type", "--delay", "60", "abcdefgh"});
    std::this_thread::sleep_for(300ms);
    click(set_password_button);
    testing::park_pointer();
    std::this_thread::sleep_for(600ms);
    // The toast's pill across its middle row: the failure's is some 280
    // wide, "Kalıcı şifre ayarlandı"'s some 210.
    EXPECT_GT(span_like(testing::capture_window(*shown), primary_colour, toast_row), 250);
    auto admitted = viewer_with("abcdefgh");
    EXPECT_TRUE(admitted->wait_for_output(admitted_line_start, 20s)) << admitted->out();
    window->send_signal(SIGTERM);
}

// A permanent password typed with blanks around it is stored as the key
// `--parola-ozeti` gives for it without them, and admits a viewer.
TEST_F(ThisDeviceWindowTest, APermanentPasswordSetHereIsStoredAsItsKeyAndAdmits) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    ChildProgram window(NORVALE_EXE, {}, window_env());
    ASSERT_TRUE(find_window()) << window.err();
    click(new_password_field);
    (void)testing::run_program("/usr/bin/xdotool", {"type", "--delay", "60", "  abcdefgh  "});
    std::this_thread::sleep_for(300ms);
    click(set_password_button);
    auto key = testing::run_program(NORVALE_EXE, {"--parola-ozeti", "abcdefgh"}).out;
    key.erase(key.find_last_not_of('\n') + 1);
    ASSERT_EQ(key.size(), 64U) << key;
    EXPECT_TRUE(eventually(
        [&] { return files::read_file(home_path / "config.json").value().value_or("").find(key) != std::string::npos; },
        10s));
    auto admitted = viewer_with("abcdefgh");
    EXPECT_TRUE(admitted->wait_for_output(admitted_line_start, 20s)) << admitted->out();
    window.send_signal(SIGTERM);
}

// The key `--parola-ozeti` gives for `password`.
std::string password_key_of(const std::string& password) {
    auto key = testing::run_program(NORVALE_EXE, {"--parola-ozeti", password}).out;
    key.erase(key.find_last_not_of('\n') + 1);
    return key;
}

// Two viewers admitted with the permanent password get a row each: the
// second row's "Bağlantıyı Kes" ends that viewer alone, and a permission
// switched off in the first one's opened list reaches that viewer.
TEST_F(ThisDeviceWindowTest, ConnectedViewersAreDisconnectedAndTheirPermissionsChangedFromTheirRows) {
    const std::string settings = files::read_file(home_path / "config.json").value().value();
    put(home_path / "config.json", settings.substr(0, settings.rfind('}')) + R"(, "permanent_password_key": ")" +
                                       password_key_of("abcdefgh") + R"("})");
    const auto window = open_window();
    ASSERT_TRUE(shown.has_value());
    auto staying = viewer_with("abcdefgh", 60);
    ASSERT_TRUE(staying->wait_for_output(admitted_line_start, 20s)) << staying->out();
    auto leaving = viewer_with("abcdefgh", 60);
    ASSERT_TRUE(leaving->wait_for_output(admitted_line_start, 20s)) << leaving->out();
    std::this_thread::sleep_for(500ms);

    click(second_disconnect_button);
    leaving->wait(20s);
    EXPECT_NE(leaving->out().find("Host bağlantıyı sonlandırdı"), std::string::npos) << leaving->out();
    std::this_thread::sleep_for(500ms);
    EXPECT_EQ(staying->out().find("bağlantı bitti"), std::string::npos) << staying->out();

    click(first_permissions_fold);
    std::this_thread::sleep_for(400ms);
    click(first_input_switch);
    EXPECT_TRUE(staying->wait_for_output("[yetki] SessionPerms { view: true, input: false, ", 10s)) << staying->out();
    window->send_signal(SIGTERM);
}

// Whether a child of `parent` runs with "--dosya-uyari", the overlay.
bool has_overlay_child(pid_t parent) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::ifstream stat(entry.path() / "stat");
        std::string pid;
        std::string name;
        std::string state;
        pid_t ppid = 0;
        if (!(stat >> pid >> name >> state >> ppid) || ppid != parent) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string args{std::istreambuf_iterator<char>(cmdline), std::istreambuf_iterator<char>()};
        if (args.find(std::string("--dosya-uyari\0", 14)) != std::string::npos) return true;
    }
    return false;
}

// A file copy of an admitted viewer starts the overlay: this executable
// with --dosya-uyari, a child of the main window's process.
TEST_F(PromptWindowTest, AFileCopyOfAnAdmittedViewerStartsTheOverlay) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const auto sent = temp_root / "buyuk.bin";
    std::filesystem::resize_file((put(sent, "x"), sent), 64ULL << 20);
    auto env = window_env();
    env.emplace_back("NORVALE_DOWNLOADS", (temp_root / "gelen").string());
    ChildProgram window(NORVALE_EXE, {}, env);
    ASSERT_TRUE(find_window()) << window.err();
    auto v =
        std::make_unique<ChildProgram>(NORVALE_EXE,
                                       std::vector<std::string>{"--test-connect", fmt::format("127.0.0.1:{}", port_),
                                                                "--seconds", "8", "--send-file", sent.string()},
                                       std::vector<testing::EnvChange>{{"NORVALE_HOME", viewer_home_.string()}});
    ASSERT_TRUE(waits_for_approval(*v)) << v->out();
    std::this_thread::sleep_for(answer_guard);
    click(accept_button);
    ASSERT_TRUE(v->wait_for_output(admitted_line_start, 20s)) << v->out();
    EXPECT_TRUE(eventually([&] { return has_overlay_child(window.pid()); }, 20s));
    v->wait(40s);
    EXPECT_EQ(std::filesystem::file_size(temp_root / "gelen" / "buyuk.bin"), 64ULL << 20) << v->out();
    window.send_signal(SIGTERM);
}

// A rectangle of the window, in pixels, left out of a comparison.
struct Mask {
    std::uint32_t x0, y0, x1, y1;
};

// `shot` against the checked-in `golden_name` within the painters'
// tolerance, the rectangles of `masks` blanked first (they change with
// every run; the goldens hold them blank). NORVALE_UPDATE_GOLDENS=1 writes
// the golden instead.
void expect_like_golden(const std::filesystem::path& shot, const std::string& golden_name,
                        const std::vector<Mask>& masks) {
    auto image = testing::read_png_file(shot);
    ASSERT_TRUE(image) << image.error();
    const auto width = static_cast<std::uint32_t>(image->width);
    const auto height = static_cast<std::uint32_t>(image->height);
    for (const Mask& mask : masks) {
        for (std::uint32_t y = mask.y0; y < std::min(mask.y1, height); ++y) {
            for (std::uint32_t x = mask.x0; x < std::min(mask.x1, width); ++x) {
                std::fill_n(image->rgba.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4), 4, 0);
            }
        }
    }
    const std::array fonts{testing::dejavu_sans, testing::dejavu_sans_bold};
    testing::expect_golden(*image, std::filesystem::path(NORVALE_GOLDEN_DIR) / golden_name, fonts);
}

// This device's page in Turkish and in Arabic (the rail on the right), and
// the prompt over it, as the program's own screenshots. The one-time
// password is drawn anew at each start, the local addresses are the
// machine's and the port is the fixture's, so they are left out.
TEST_F(PromptWindowTest, TheWindowAndThePromptLookAsTheirGoldensOnBothPainters) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    (void)testing::run_program("/usr/bin/xdotool", {"mousemove", "0", "0"});  // no hover
    const Mask password{600, 205, 830, 260};
    const Mask addresses{260, 262, 990, 285};
    const Mask port{826, 494, 914, 540};  // the fixture's free port
    struct Shot {
        std::string language;
        std::string golden;
        std::vector<Mask> masks;
    };
    const std::vector<Shot> shots = {
        {"tr", "ana_pencere.png", {password, addresses, port}},
        {"ar", "ana_pencere_ar.png", {{170, 205, 400, 260}, {10, 262, 740, 285}, {86, 494, 174, 540}}},
    };
    const std::string settings = files::read_file(home_path / "config.json").value().value();
    // The software painter and OpenGL agree on the page within the goldens'
    // tolerance, so one golden serves both; on the prompt's tile a few edge
    // pixels differ by more, so the prompt has a golden per painter.
    for (const std::string painter : {"opengl", "yazilim"}) {
        SCOPED_TRACE(painter);
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.language);
            put(home_path / "config.json",
                settings.substr(0, settings.rfind('}')) + R"(, "language": ")" + shot.language + R"("})");
            auto env = window_env(painter);
            const auto path = temp_root / (painter + "-" + shot.language + ".png");
            env.insert(env.end(), {{"QEL_CIZICI_GORUNTU", path.string()}, {"QEL_CIZICI_GORUNTU_SN", "1"}});
            EXPECT_EQ(testing::run_program(NORVALE_EXE, {}, env).status, 0);
            expect_like_golden(path, shot.golden, shot.masks);
        }
        put(home_path / "config.json", settings);

        auto env = window_env(painter);
        const auto path = temp_root / (painter + "-istek.png");
        env.insert(env.end(), {{"QEL_CIZICI_GORUNTU", path.string()}, {"QEL_CIZICI_GORUNTU_SN", "4"}});
        ChildProgram window(NORVALE_EXE, {}, env);
        ASSERT_TRUE(find_window()) << window.err();
        auto v = viewer(0);
        ASSERT_TRUE(waits_for_approval(*v)) << v->out();
        EXPECT_EQ(window.wait(20s), 0);
        // The key's fingerprint is drawn anew for each viewer home, and the
        // countdown moves with the timing.
        expect_like_golden(path, painter == "opengl" ? "onay_istegi.png" : "onay_istegi_yazilim.png",
                           {{300, 274, 700, 294}, {300, 444, 700, 464}, password, addresses, port});
    }
}

}  // namespace
}  // namespace norvale::main_ui
