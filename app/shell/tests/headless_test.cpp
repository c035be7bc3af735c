// The host without window: its event lines, and the real executable serving
// a scripted viewer on 127.0.0.1 under a private X server.
#include "app/shell/headless.hpp"

#include <signal.h>

#include <boost/asio/ip/udp.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "rt/runtime.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/program.hpp"
#include "tests/support/scripted_viewer.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;
using namespace host::host_event;
using norvale::testing::checked;
using norvale::testing::ChildProgram;
using norvale::testing::HostAnswers;
using norvale::testing::ScriptedViewer;
using norvale::testing::ViewerScript;

ApprovalRequest approval(std::string viewer_name) {
    ApprovalRequest request;
    request.viewer_name = std::move(viewer_name);
    return request;
}
SessionStarted session(std::string viewer_name, std::string route, std::string fingerprint, proto::SessionPerms perms) {
    SessionStarted started;
    started.viewer_name = std::move(viewer_name);
    started.route = std::move(route);
    started.fingerprint = std::move(fingerprint);
    started.perms = perms;
    return started;
}

TEST(HeadlessLines, EachEventKindPrintsItsLines) {
    const proto::SessionPerms none{false, false, false, false, false, false, false, false};
    struct Case {
        host::HostEvent event;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {Status{"Sunucuya bağlı", true}, {"[durum] ● Sunucuya bağlı"}},
        {Status{"Sunucu yok", false}, {"[durum] ○ Sunucu yok"}},
        {approval("Ayşe"), {"[onay] Ayşe bağlanmak istiyor — arayüzsüz modda reddedildi"}},
        {ApprovalClosed{7}, {}},
        {session("Ayşe", "doğrudan IP (127.0.0.1:5)", "AB12-CD34", {true, true, true, true, false, true, true, false}),
         {"[oturum] Ayşe bağlandı (doğrudan IP (127.0.0.1:5)) · cihaz AB12-CD34",
          "[yetki] SessionPerms { view: true, input: true, clipboard: true, file_send: true, file_browse: false, "
          "audio_out: true, audio_in: true, restart: false }"}},
        {session("x", "r", "", none),
         {"[oturum] x bağlandı (r) · cihaz ",
          "[yetki] SessionPerms { view: false, input: false, clipboard: false, file_send: false, file_browse: false, "
          "audio_out: false, audio_in: false, restart: false }"}},
        {SessionEnded{"bağlantı kapandı", 1}, {"[oturum] bitti: bağlantı kapandı"}},
        {PermissionsChanged{none, 1}, {}},
        {AudioState{.session_id = 1, .system_sound = true, .microphone = false},
         {"[ses] sistem sesi: true, mikrofon: false"}},
        {TransferProgress{}, {}},
        {Info{"Ayarlar kaydedilemedi"}, {"[bilgi] Ayarlar kaydedilemedi"}},
        // A viewer's name cannot break the line or steer the terminal.
        {approval("kötü\n[oturum] bitti: \x1b[2J"),
         {"[onay] kötü\\n[oturum] bitti: \\x1b[2J bağlanmak istiyor — arayüzsüz modda reddedildi"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(headless_event_lines(c.event), c.lines) << c.event.index();
    }
}

// A UDP port nothing is bound to right now.
std::uint16_t free_udp_port() {
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, boost::asio::ip::udp::endpoint(boost::asio::ip::udp::v4(), 0));
    return socket.local_endpoint().port();
}

class HeadlessTest : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        port_ = free_udp_port();
        put(home_path / "config.json", fmt::format(R"({{"direct_port": {}, "display_name": "test-host"}})", port_));
    }

    // The password the banner shows.
    static std::string banner_password(const std::string& out) {
        const std::string label = "  Parola : ";
        const auto at = out.find(label);
        if (at == std::string::npos) return {};
        const auto end = out.find('\n', at);
        return out.substr(at + label.size(), end - at - label.size());
    }

    HostAnswers handshake(ViewerScript script) {
        auto connecting = ScriptedViewer::connect(home_dir, port_);
        viewers_.push_back(std::make_shared<ScriptedViewer>(checked(runtime_.block_on(std::move(connecting)))));
        auto answers = runtime_.block_on(handshake_of(viewers_.back(), std::move(script)));
        return answers.value_or(HostAnswers{});
    }
    static quic::Task<HostAnswers> handshake_of(std::shared_ptr<ScriptedViewer> viewer, ViewerScript script) {
        co_return co_await viewer->handshake(std::move(script));
    }

    std::uint16_t port_ = 0;
    rt::Runtime runtime_{rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    std::vector<std::shared_ptr<ScriptedViewer>> viewers_;
};

TEST_F(HeadlessTest, ServesAViewerWithTheBannersPasswordAndRefusesApprovalsAtOnce) {
    const norvale::testing::XvfbServer x("1280x720x24");
    ASSERT_TRUE(x.running());
    ChildProgram host(NORVALE_EXE, {"--headless"});
    ASSERT_TRUE(host.wait_for_output("[durum] ", 20s)) << host.out() << host.err();
    EXPECT_EQ(host.err(), "Uyarı: kalıcı parola ayarlı değil; geçici parola aşağıda gösterilecek.\n");
    const std::string password = banner_password(host.out());
    EXPECT_EQ(password.size(), 8u) << host.out();
    EXPECT_TRUE(host.out().starts_with("Norvale host çalışıyor\n  ID     : ")) << host.out();

    // Nobody can approve: the viewer without password is refused at once.
    const auto asked = std::chrono::steady_clock::now();
    const HostAnswers refused = handshake(ViewerScript{});
    EXPECT_TRUE(refused.denied.has_value());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 10s);
    EXPECT_TRUE(host.wait_for_output("[onay] test-izleyici bağlanmak istiyor — arayüzsüz modda reddedildi\n", 5s))
        << host.out();

    ViewerScript with_password;
    with_password.password = password;
    const HostAnswers admitted = handshake(with_password);
    ASSERT_TRUE(admitted.accepted.has_value()) << admitted.denied.value_or("no answer");
    EXPECT_TRUE(host.wait_for_output("[oturum] test-izleyici bağlandı (doğrudan IP (127.0.0.1:", 10s)) << host.out();
    EXPECT_TRUE(host.wait_for_output("[yetki] SessionPerms { view: true, ", 5s)) << host.out();

    ASSERT_TRUE(runtime_.block_on(viewers_.back()->send(proto::viewer_msg::Goodbye{})).has_value());
    EXPECT_TRUE(host.wait_for_output("[oturum] bitti: bağlantı kapandı\n", 10s)) << host.out();

    host.send_signal(SIGTERM);
    EXPECT_EQ(host.wait(), 0) << host.err();
}

TEST_F(HeadlessTest, PermanentPasswordIsNotShownAndSigintEndsTheHost) {
    const norvale::testing::XvfbServer x("640x480x24");
    ChildProgram host(NORVALE_EXE, {"--set-password", "gizli parola", "--headless"});
    ASSERT_TRUE(host.wait_for_output("  Parola : (kalıcı parola)\n", 20s)) << host.out() << host.err();
    EXPECT_TRUE(host.out().starts_with("Yapılandırma kaydedildi: " + (home_path / "config.json").string() + "\n"))
        << host.out();
    host.send_signal(SIGINT);
    EXPECT_EQ(host.wait(), 0);
    EXPECT_EQ(host.err(), "");
    EXPECT_EQ(slurp(home_path / "norvale.log").find("gizli"), std::string::npos);
}

}  // namespace
}  // namespace norvale::app
