// The diagnostic connection's lines and commands for each session event.
#include "app/shell/test_connect.hpp"

#include <cstdlib>

#include <gtest/gtest.h>

namespace norvale::app {
namespace {

using namespace std::chrono_literals;
using namespace viewer::viewer_event;
namespace command = viewer::viewer_command;

viewer::AcceptedHost host_named(std::string name, proto::Platform os, std::vector<std::string> displays) {
    viewer::AcceptedHost host{.name = std::move(name), .os = os, .displays = {}, .note = {}};
    for (auto& label : displays) host.displays.push_back(proto::DisplayInfo{.label = std::move(label)});
    return host;
}

TEST(DiagnosticLines, EachEventKindPrintsItsLine) {
    struct Case {
        viewer::ViewerEvent event;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases{
        {Status{"127.0.0.1 adresine bağlanılıyor…"}, {"[   42 ms] 127.0.0.1 adresine bağlanılıyor…"}},
        {WaitingForApproval{}, {}},
        {Connected{host_named("ev", proto::Platform::Linux, {"DP-1", "a \"b\" \\ \n"}), "doğrudan IP (1.2.3.4:5)"},
         {"[   42 ms] BAĞLANDI: ev (Linux) via doğrudan IP (1.2.3.4:5); ekranlar: "
          "[\"DP-1\", \"a \\\"b\\\" \\\\ \\n\"]"}},
        {Connected{host_named("x", proto::Platform::Other, {}), "r"},
         {"[   42 ms] BAĞLANDI: x (Diğer) via r; ekranlar: []"}},
        {Connected{host_named("m", proto::Platform::MacOs, {"A"}), "r"},
         {"[   42 ms] BAĞLANDI: m (macOS) via r; ekranlar: [\"A\"]"}},
        {StreamSize{1280, 720, 0}, {"[   42 ms] akış 1280x720"}},
        {Info{"Ana bilgisayar yeniden başlatılıyor"}, {"[bilgi] Ana bilgisayar yeniden başlatılıyor"}},
        {FileProgress{.name = "a.txt", .path = "/x/a.txt", .id = 1, .done = 10, .total = 20, .outgoing = true},
         {"  dosya a.txt: 10 / 20 bayt"}},
        {RemoteClipboardFiles{std::nullopt}, {"[pano] uzak dosyalar: None"}},
        {RemoteClipboardFiles{RemoteClipboardList{{"a.txt", "b c"}, 2}},
         {"[pano] uzak dosyalar: Some([\"a.txt\", \"b c\"])"}},
        {HostInfo{.allow_resize = true, .protocol = 6}, {"[   42 ms] host protokol 6, çözünürlük uydurma: true"}},
        {DeviceIdentity{.known = false, .fingerprint = "AB:CD", .name = ""},
         {"[cihaz] uzak parmak izi AB:CD · tanınan: false · "}},
        {DeviceIdentity{.known = true, .fingerprint = "AB:CD", .name = "ofis"},
         {"[cihaz] uzak parmak izi AB:CD · tanınan: true · ofis"}},
        {DeviceKeyChanged{"NEW", "OLD", "ofis"}, {"[cihaz] UYARI: anahtar değişti! yeni NEW, kayıtlı OLD"}},
        {Permissions{{true, true, true, true, false, true, true, false}},
         {"[yetki] SessionPerms { view: true, input: true, clipboard: true, file_send: true, file_browse: false, "
          "audio_out: true, audio_in: true, restart: false }"}},
        {AudioState{true, false, std::nullopt}, {"[ses] uzak ses: true, mikrofon: false "}},
        {AudioState{false, true, "aygıt yok"}, {"[ses] uzak ses: false, mikrofon: true aygıt yok"}},
        {MicrophonePlaying{true}, {}},
        {FileBrowseAllowed{true}, {}},
        // A host's text cannot break the line or steer the terminal.
        {Ended{"kapandı\n\x1b[2J"}, {"[   42 ms] bağlantı bitti: kapandı\\n\\x1b[2J"}},
    };
    for (const auto& c : cases) {
        DiagnosticLog log(10, {});
        const auto step = log.on_event(c.event, 42ms, 0);
        EXPECT_EQ(step.lines, c.lines) << c.event.index();
        EXPECT_EQ(step.ends, c.event.index() == 18) << c.event.index();
    }
}

TEST(DiagnosticLines, StampsGrowPastTheirField) {
    DiagnosticLog log(10, {});
    EXPECT_EQ(log.on_event(Status{"s"}, 123456ms, 0).lines, std::vector<std::string>{"[123456 ms] s"});
}

TEST(DiagnosticSession, FilesGoOnceAtConnectAndCloseIsAskedOnEveryReportAfterTheSeconds) {
    DiagnosticLog log(2, {"/tmp/a", "/tmp/b"});
    const FrameStats stats{.lost_packets = 0,
                           .fps = 29.96F,
                           .mbps = 1.234F,
                           .rtt_ms = 0.44F,
                           .decode_ms = 3.05F,
                           .width = 1280,
                           .height = 720};
    // Before the connection no report closes, and without pictures there is no first-frame line.
    auto early = log.on_event(stats, 500ms, 0);
    EXPECT_EQ(early.lines, std::vector<std::string>{"   30.0 fps    1.23 Mbps  rtt   0.4 ms  çözme  3.0 ms  1280x720"});
    EXPECT_TRUE(early.commands.empty());

    const auto connected = log.on_event(Connected{host_named("h", proto::Platform::Linux, {}), "r"}, 1000ms, 0);
    ASSERT_EQ(connected.commands.size(), 1u);
    const auto* files = std::get_if<command::SendFiles>(&connected.commands[0]);
    ASSERT_NE(files, nullptr);
    EXPECT_EQ(files->files, (std::vector<std::string>{"/tmp/a", "/tmp/b"}));

    const auto first = log.on_event(stats, 1500ms, 3);
    ASSERT_EQ(first.lines.size(), 2u);
    EXPECT_EQ(first.lines[0], "[ 1500 ms] ilk kare alındı");
    EXPECT_TRUE(first.commands.empty());
    EXPECT_TRUE(log.on_event(stats, 2999ms, 4).commands.empty());  // 1.999 s: not two whole seconds
    for (const auto at : {3000ms, 4000ms}) {
        const auto late = log.on_event(stats, at, 5);
        EXPECT_EQ(late.lines.size(), 1u);  // the first-frame line comes once
        ASSERT_EQ(late.commands.size(), 1u);
        EXPECT_TRUE(std::holds_alternative<command::Disconnect>(late.commands[0]));
    }
}

TEST(DiagnosticSession, ZeroSecondsClosesAtTheFirstReportAfterConnecting) {
    DiagnosticLog log(0, {});
    EXPECT_TRUE(log.on_event(Connected{host_named("h", proto::Platform::Linux, {}), "r"}, 10ms, 0).commands.empty());
    const auto report = log.on_event(FrameStats{}, 10ms, 0);
    ASSERT_EQ(report.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::Disconnect>(report.commands[0]));
}

TEST(DiagnosticSession, TestVariablesAskForFilesAndResolutionWhenTheHostOffers) {
    DiagnosticLog log(10, {});
    const RemoteClipboardFiles listed{RemoteClipboardList{{"a"}, 1}};
    const HostInfo info{.allow_resize = true, .protocol = 6};
    ::unsetenv("NORVALE_TEST_FETCH");
    ::unsetenv("NORVALE_TEST_RES");
    EXPECT_TRUE(log.on_event(listed, 1ms, 0).commands.empty());
    EXPECT_TRUE(log.on_event(info, 1ms, 0).commands.empty());

    ::setenv("NORVALE_TEST_FETCH", "", 1);
    ::setenv("NORVALE_TEST_RES", "1280x720", 1);
    const auto fetch = log.on_event(listed, 1ms, 0);
    ASSERT_EQ(fetch.commands.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<command::RequestClipboardFiles>(fetch.commands[0]));
    EXPECT_TRUE(log.on_event(RemoteClipboardFiles{std::nullopt}, 1ms, 0).commands.empty());
    const auto resize = log.on_event(info, 1ms, 0);
    ASSERT_EQ(resize.commands.size(), 1u);
    const auto* asked = std::get_if<command::Resize>(&resize.commands[0]);
    ASSERT_NE(asked, nullptr);
    EXPECT_EQ(asked->width, 1280u);
    EXPECT_EQ(asked->height, 720u);
    ::unsetenv("NORVALE_TEST_FETCH");
    ::unsetenv("NORVALE_TEST_RES");
}

TEST(DiagnosticSession, ResolutionValuesAreTwoDecimalsAroundALowerCaseX) {
    struct Case {
        std::string_view value;
        std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
    };
    for (const auto& c :
         {Case{"1280x720", {{1280, 720}}}, Case{"+1280x+720", {{1280, 720}}}, Case{"0x4294967295", {{0, 4294967295u}}},
          Case{"1280X720", {}}, Case{"x720", {}}, Case{"1280x", {}}, Case{"-1x720", {}}, Case{"1280x4294967296", {}},
          Case{"12 80x720", {}}, Case{"++1x2", {}}, Case{"1x2x3", {}}, Case{"0x10x20", {}}}) {
        const auto asked = requested_resolution(c.value);
        ASSERT_EQ(asked.has_value(), c.size.has_value()) << c.value;
        if (asked) {
            EXPECT_EQ(std::pair(asked->width, asked->height), *c.size) << c.value;
        }
    }
}

}  // namespace
}  // namespace norvale::app
