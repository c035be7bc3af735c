// The device pages in the program's main window under its own Xvfb, with
// the test D-Bus session's keyring: seven saved devices as screenshots at two
// widths, and a quick connection to a host with a permanent password that
// starts a viewer process and keeps the device and its password.
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/cihazlar/saved_devices.hpp"
#include "core/config/config.hpp"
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

}  // namespace
}  // namespace norvale::main_ui
