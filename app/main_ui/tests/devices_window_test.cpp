// The device pages in the program's main window under its own Xvfb, with
// the test D-Bus session's keyring: seven saved devices as screenshots at two
// widths, a quick connection to a host with a permanent password that
// starts a viewer process and keeps the device and its password, and a saved
// device renamed, re-targeted and deleted through its editor with its
// password following it.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/brand/brand.hpp"
#include "core/cihazlar/saved_devices.hpp"
#include "core/config/config.hpp"
#include "core/kurumsal/tests/real_server.hpp"
#include "rt/runtime.hpp"
#include "tests/support/children.hpp"
#include "tests/support/golden.hpp"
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
namespace fs = std::filesystem;

std::uint16_t free_udp_port() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
    return socket.local_endpoint().port();
}

// What the tests find in a window's pixels, as its 1000 × 700 layout puts
// it: the dialogs are centred, the first card lies at (252, 164) as
// cihazlar_1000.png shows it.
constexpr int window_centre = 500;
constexpr int first_card_x = 252;
constexpr int first_card_y = 164;

bool of_colour(const testing::RgbaImage& image, int x, int y, brand::Colour colour) {
    return testing::shows_colour(image.at(x, y), colour);
}

// The middle row of the pixels of `colour` in column `x`, from the first to
// the last.
std::optional<int> middle_of(const testing::RgbaImage& image, int x, brand::Colour colour) {
    std::optional<int> first;
    int last = 0;
    for (int y = 0; y < image.height; ++y) {
        if (!of_colour(image, x, y, colour)) continue;
        if (!first) first = y;
        last = y;
    }
    if (!first) return std::nullopt;
    return (*first + last) / 2;
}

// The device editor as the window shows it: "Kaydet" is the one button of
// the primary colour, at the dialog's far edge, "Sil" the danger button at
// its near edge; the name and target fields are the first two the panel's
// column 80 in from the far edge crosses, each between two lines.
struct EditorOnScreen {
    int name_y = 0;
    int target_y = 0;
    int save_y = 0;
    int remove_y = 0;
    bool operator==(const EditorOnScreen&) const = default;
};
constexpr int save_x = window_centre + 220 - 22 - 48;
constexpr int remove_x = window_centre - 220 + 30;

std::optional<EditorOnScreen> editor_on_screen(const testing::RgbaImage& image) {
    const brand::Brand& b = *brand::BRAND;
    const auto save = middle_of(image, save_x, b.primary);
    const auto remove = middle_of(image, remove_x, b.error_bg);
    if (!save || !remove) return std::nullopt;
    constexpr int column = window_centre + 220 - 80;
    std::vector<int> lines;  // the first row of each run that breaks the panel
    bool previous_panel = false;
    for (int y = 0; y < image.height && lines.size() < 4; ++y) {
        const bool panel = of_colour(image, column, y, b.panel);
        if (previous_panel && !panel) lines.push_back(y);
        previous_panel = panel;
    }
    if (lines.size() < 4) return std::nullopt;
    return EditorOnScreen{(lines[0] + lines[1]) / 2, (lines[2] + lines[3]) / 2, *save, *remove};
}

// The delete question's "Sil", the danger button of the dialog's far half.
std::optional<int> delete_question_confirm_y(const testing::RgbaImage& image) {
    return middle_of(image, window_centre + 81, brand::BRAND->error_bg);
}

// Whether the first card shows its saved password's shield.
bool first_card_shield(const testing::RgbaImage& image) {
    // 24 in from the card's far edge, 164 down.
    const int x = first_card_x + 204 - 24;
    const int y = first_card_y + 164;
    int shield = 0;
    for (int dy = -10; dy <= 10; ++dy) {
        for (int dx = -10; dx <= 10; ++dx) shield += of_colour(image, x + dx, y + dy, brand::BRAND->success) ? 1 : 0;
    }
    return shield >= 8;
}

// Seven devices: both badges in any case, a favourite, a group with tags, a
// long name, a saved password, a tint past the sixth.
constexpr std::string_view seven_devices = R"([
  {"key":"a1","name":"Ofis bilgisayarı","target":"123456789","tint":0,"favorite":true,"os":"windows","grup":"Ofis","etiketler":["kat-3"]},
  {"key":"a2","name":"Ev","target":"10.0.0.5","tint":1,"os":"macos"},
  {"key":"a3","name":"Laboratuvar sunucusu çok uzun bir adla","target":"987 654 321","tint":2,"parola_kayitli":true,"not":"Oda 12"},
  {"key":"a4","name":"Yazıcı","target":"192.168.1.20","tint":3,"grup":"Ofis"},
  {"key":"a5","name":"Annemin bilgisayarı","target":"111222333","tint":4,"os":"WINDOWS","favorite":true},
  {"key":"a6","name":"Depo","target":"depo.example","tint":5,"etiketler":["a","b"]},
  {"key":"a7","name":"Kasa","target":"444555666","tint":7}])";

class DevicesWindowTest : public testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        runtime_dir = make_runtime_dir();
    }
    std::vector<testing::EnvChange> window_env() const {
        auto env = testing::window_environment(home_path);
        env.insert(env.end(), {{"XDG_RUNTIME_DIR", runtime_dir.string()}, {"NORVALE_SECTION", "cihazlar"}});
        return env;
    }
    fs::path runtime_dir;
};

TEST_F(DevicesWindowTest, SevenDevicesLookAsTheirGoldensAtTwoWidths) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    testing::park_pointer();
    put(home_path / "config.json", fmt::format(R"({{"direct_listen": false, "devices": {}}})", seven_devices));
    const std::array fonts{testing::dejavu_sans, testing::dejavu_sans_bold};
    for (const std::string width : {"1000", "900"}) {
        SCOPED_TRACE(width);
        auto env = window_env();
        const auto shot = temp_root / (width + ".png");
        env.insert(env.end(), {{"QEL_CIZICI_BOYUT", width + "x700"},
                               {"QEL_CIZICI_GORUNTU", shot.string()},
                               {"QEL_CIZICI_GORUNTU_SN", "1.5"}});
        EXPECT_EQ(testing::run_program(NORVALE_EXE, {}, env).status, 0);
        const auto image = testing::read_png_file(shot);
        ASSERT_TRUE(image) << image.error();
        testing::expect_golden(*image, fs::path(NORVALE_GOLDEN_DIR) / ("cihazlar_" + width + ".png"), fonts);
    }
}

// The presence dot of the card at `card_x`, `first_card_y`: 19 in, 127 down.
bool shows_online(const testing::RgbaImage& image, int card_x) {
    return of_colour(image, card_x + 19, first_card_y + 127, brand::BRAND->success);
}

// Two saved devices with the real server set, one of them registered with
// it: the first round, on the first frame, lights the registered one's dot
// and leaves the other's grey.
TEST_F(DevicesWindowTest, TheOnlineRoundLightsTheRegisteredDevicesDot) {
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    testing::park_pointer();
    const kurum::testing::RealServer server(NORVALE_SERVER_PROGRAM);
    rt::Runtime runtime({.worker_threads = 1, .blocking_threads = 1});
    auto registered = runtime.block_on(kurum::testing::register_device(server.settings(), "123456789"));
    ASSERT_TRUE(registered.has_value()) << registered.error().full_text();
    put(home_path / "config.json", fmt::format(R"({{"direct_listen": false, "server": "{}", "server_fingerprint": "{}",
      "devices": [{{"key":"a1","name":"Kayıtlı","target":"123 456 789"}}, {{"key":"a2","name":"Kayıtsız","target":"987654321"}}]}})",
                                               server.address(), server.fingerprint()));
    auto env = window_env();
    const auto shot = temp_root / "cevrimici.png";
    env.insert(
        env.end(),
        {{"QEL_CIZICI_BOYUT", "1000x700"}, {"QEL_CIZICI_GORUNTU", shot.string()}, {"QEL_CIZICI_GORUNTU_SN", "1.5"}});
    EXPECT_EQ(testing::run_program(NORVALE_EXE, {}, env).status, 0);
    const auto image = testing::read_png_file(shot);
    ASSERT_TRUE(image) << image.error();
    EXPECT_TRUE(shows_online(*image, first_card_x));
    EXPECT_FALSE(shows_online(*image, first_card_x + 220));
}

// Quick connect, the password typed with "save" on, Enter: a viewer runs as
// the window's child with the target on its command line and reaches the
// host with the password from its input; the device is saved once, stamped,
// with its password in the keyring.
TEST_F(DevicesWindowTest, AQuickConnectionStartsAViewerAndKeepsTheDeviceAndItsPassword) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no keyring (scripts/test starts one)";
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    const auto host_home = temp_root / "host";
    const std::uint16_t port = free_udp_port();
    put(host_home / "config.json", fmt::format(R"({{"direct_port": {}, "display_name": "test-host"}})", port));
    put(home_path / "config.json", R"({"direct_listen": false})");
    ChildProgram host(NORVALE_EXE, {"--set-password", "gizli parola", "--headless"},
                      {{"NORVALE_HOME", host_home.string()}, {"XDG_RUNTIME_DIR", (temp_root / "host").string()}});
    ASSERT_TRUE(host.wait_for_output("[durum] ", 20s)) << host.out() << host.err();

    ChildProgram window(NORVALE_EXE, {}, window_env());
    const auto id = testing::wait_for_window("Norvale");
    ASSERT_TRUE(id) << window.err();
    const std::string target = fmt::format("127.0.0.1:{}", port);
    const auto on_window = [&](int x, int y) {
        testing::xdotool(
            {"mousemove", "--window", std::to_string(*id), std::to_string(x), std::to_string(y), "click", "1"});
        std::this_thread::sleep_for(300ms);
    };
    on_window(710, 112);  // the quick-connect field
    testing::xdotool({"type", target});
    testing::xdotool({"key", "Return"});
    std::this_thread::sleep_for(500ms);  // the dialog, its password field focused
    testing::xdotool({"type", "gizli parola"});
    on_window(342, 452);  // "save the password"
    on_window(500, 370);  // back into the password field
    testing::xdotool({"key", "Return"});

    std::vector<pid_t> viewers;
    EXPECT_TRUE(eventually([&] { return !(viewers = testing::child_processes(window.pid())).empty(); }, 10s));
    ASSERT_EQ(viewers.size(), 1U);
    EXPECT_EQ(testing::process_arguments(viewers[0]),
              (std::vector<std::string>{NORVALE_EXE, "--connect", target, "--password-stdin"}));
    EXPECT_TRUE(host.wait_for_output("bağlandı (doğrudan IP", 30s)) << host.out();

    config::Config saved;
    EXPECT_TRUE(eventually(
        [&] {
            saved = config::config_from_json(slurp(home_path / "config.json")).value_or(config::Config{});
            return !saved.devices.empty();
        },
        10s));
    ASSERT_EQ(saved.devices.size(), 1U);
    EXPECT_EQ(saved.devices[0].target, target);
    EXPECT_GT(saved.devices[0].last_connected, 0U);
    EXPECT_TRUE(saved.devices[0].parola_kayitli);
    EXPECT_EQ(cihazlar::read_saved_password(target), "gizli parola");
    EXPECT_EQ(cihazlar::saved_password_name(target), "norvale:" + target);

    cihazlar::delete_saved_password(target);
    for (const pid_t viewer : viewers) ::kill(viewer, SIGTERM);
    window.send_signal(SIGTERM);
    window.wait(10s);
    host.send_signal(SIGTERM);
    host.wait(10s);
}

// A saved device with its password in the keyring, through its editor: a
// new name keeps its key and its password; a new target with the password
// field left empty moves the password to the new target and forgets the old
// one's, and the card keeps its shield; "Sil" and the question's "Sil"
// remove the device and its password.
TEST_F(DevicesWindowTest, EditingRetargetingAndDeletingADeviceCarryItsPassword) {
    if (std::getenv("DBUS_SESSION_BUS_ADDRESS") == nullptr) GTEST_SKIP() << "no keyring (scripts/test starts one)";
    const testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    // Targets of this run only: the keyring is the whole suite's.
    const std::string old_target = fmt::format("duzenle-{}.example", ::getpid());
    const std::string new_target = fmt::format("tasindi-{}.example", ::getpid());
    struct Forget {
        std::vector<std::string> targets;
        ~Forget() {
            for (const auto& target : targets) cihazlar::delete_saved_password(target);
        }
    } const forget{{old_target, new_target}};
    put(home_path / "config.json",
        fmt::format(R"({{"direct_listen": false, "devices": [{{"key": "a1", "name": "Ofis", "target": "{}",
                       "tint": 0, "parola_kayitli": true}}]}})",
                    old_target));
    ASSERT_TRUE(cihazlar::store_saved_password(old_target, "pw1"));

    ChildProgram window(NORVALE_EXE, {}, window_env());
    const auto id = testing::wait_for_window("Norvale");
    ASSERT_TRUE(id) << window.err();
    testing::xdotool({"windowfocus", "--sync", std::to_string(*id)});
    const auto click = [&](int x, int y) {
        testing::xdotool(
            {"mousemove", "--window", std::to_string(*id), std::to_string(x), std::to_string(y), "click", "1"});
    };
    const auto shot = [&] { return testing::capture_window(*id); };
    const auto saved = [&] {
        return config::config_from_json(slurp(home_path / "config.json")).value_or(config::Config{}).devices;
    };
    // What `find` finds in the window once two shots in a row agree.
    const auto settled = [&](const auto& find) {
        decltype(find(shot())) last;
        EXPECT_TRUE(eventually(
            [&] {
                const auto now = find(shot());
                const bool agree = now && now == last;
                last = now;
                return agree;
            },
            10s));
        return last;
    };
    // The editor from the card's menu button.
    const auto open_editor = [&] {
        EXPECT_TRUE(eventually([&] { return !editor_on_screen(shot()); }, 10s));
        click(first_card_x + 184, first_card_y + 128);
        return settled(editor_on_screen);
    };
    // A field's text replaced. Keys that came with the click that makes
    // the field active would pass it by; the window takes one press of a
    // button a frame, so after two clicks they come when it is active.
    const auto replace_text = [&](int y, const std::string& text) {
        click(window_centre, y);
        click(window_centre, y);
        testing::xdotool({"key", "ctrl+a"});
        testing::xdotool({"type", text});
    };
    EXPECT_TRUE(eventually([&] { return first_card_shield(shot()); }, 10s));

    auto editor = open_editor();
    ASSERT_TRUE(editor);
    replace_text(editor->name_y, "Salon");
    click(save_x, editor->save_y);
    EXPECT_TRUE(eventually([&] { return !saved().empty() && saved()[0].name == "Salon"; }, 10s));
    ASSERT_EQ(saved().size(), 1U);
    EXPECT_EQ(saved()[0].key, "a1");
    EXPECT_EQ(saved()[0].target, old_target);
    EXPECT_TRUE(saved()[0].parola_kayitli);
    EXPECT_EQ(cihazlar::read_saved_password(old_target), "pw1");

    editor = open_editor();
    ASSERT_TRUE(editor);
    replace_text(editor->target_y, new_target);
    click(save_x, editor->save_y);
    EXPECT_TRUE(eventually([&] { return !saved().empty() && saved()[0].target == new_target; }, 10s));
    ASSERT_EQ(saved().size(), 1U);
    EXPECT_EQ(saved()[0].key, "a1");
    EXPECT_EQ(saved()[0].name, "Salon");
    EXPECT_TRUE(saved()[0].parola_kayitli);
    EXPECT_EQ(cihazlar::read_saved_password(new_target), "pw1");
    EXPECT_EQ(cihazlar::read_saved_password(old_target), std::nullopt);
    EXPECT_TRUE(eventually([&] { return !editor_on_screen(shot()) && first_card_shield(shot()); }, 10s));

    editor = open_editor();
    ASSERT_TRUE(editor);
    click(remove_x, editor->remove_y);
    const auto confirm = settled(delete_question_confirm_y);
    ASSERT_TRUE(confirm);
    click(window_centre + 81, *confirm);
    EXPECT_TRUE(eventually([&] { return saved().empty(); }, 10s));
    EXPECT_EQ(cihazlar::read_saved_password(new_target), std::nullopt);
    EXPECT_EQ(cihazlar::read_saved_password(old_target), std::nullopt);

    window.send_signal(SIGTERM);
    window.wait(10s);
}

}  // namespace
}  // namespace norvale::main_ui
