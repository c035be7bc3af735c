#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>
#include <vector>

#include "core/host/session_setup.hpp"
#include "core/host/video_start.hpp"
#include "tests/support/monitor.hpp"

namespace norvale::host {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::monitor;

TEST(SessionSetupTest, EncoderPictureKeepsAspectWithinTheLimits) {
    struct Case {
        std::uint32_t max_width;
        std::int32_t width;
        std::int32_t height;
        std::pair<std::uint32_t, std::uint32_t> picture;
    };
    for (const Case& c : {
             Case{1920, 3840, 2160, {1920, 1080}},
             Case{0, 2560, 1600, {2560, 1600}},
             Case{1000, 1366, 768, {1000, 562}},
             Case{1920, 1080, 2400, {1036, 2304}},
             Case{0, 50, 50, {64, 64}},
             Case{0, 50, 40, {64, 64}},
             Case{0, 1921, 1081, {1920, 1080}},
             Case{0, 5120, 2880, {4096, 2304}},
             Case{1280, 1920, 1080, {1280, 720}},
             Case{0, 2160, 3840, {1296, 2304}},
             Case{4095, 8000, 1000, {4094, 510}},
             Case{4096, 8000, 1000, {4096, 512}},
             Case{70000, 8000, 1000, {4096, 512}},
             Case{1, 1920, 1080, {64, 64}},
             Case{0, 65, 66, {64, 66}},
             Case{0, 0, 0, {64, 64}},
         }) {
        EXPECT_EQ(encoder_picture_size(c.max_width, c.width, c.height), c.picture)
            << c.max_width << ": " << c.width << "x" << c.height;
    }
}

TEST(SessionSetupTest, CaptureSettingsTakeSizeAndBitrateAndKeepTheRest) {
    capture::CaptureSettings settings{.width = 1, .height = 1, .max_fps = 60, .bitrate = 1, .draw_cursor = true};
    fit_capture_settings(settings, 1920, monitor(0, 3840, 2160), 5'000'000);
    EXPECT_EQ(settings.width, 1920u);
    EXPECT_EQ(settings.height, 1080u);
    EXPECT_EQ(settings.bitrate, 5'000'000u);
    EXPECT_EQ(settings.max_fps, 60u);
    EXPECT_TRUE(settings.draw_cursor);
}

TEST(SessionSetupTest, AnnouncementsFollowTheProtocol) {
    namespace hm = proto::host_msg;
    const proto::SessionPerms perms{.view = true, .clipboard = true};
    const hm::HostInfo info{.protocol = 6, .resize_allowed = true};
    EXPECT_THAT(announcements(2, false, true, perms), IsEmpty());
    EXPECT_THAT(announcements(3, false, true, perms), ElementsAre(proto::HostMsg(info)));
    EXPECT_THAT(announcements(4, false, true, perms),
                ElementsAre(proto::HostMsg(info), proto::HostMsg(hm::Permissions{perms})));
    EXPECT_THAT(announcements(6, false, false, perms),
                ElementsAre(proto::HostMsg(hm::HostInfo{.protocol = 6, .resize_allowed = false}),
                            proto::HostMsg(hm::Permissions{perms})));

    const std::vector<proto::HostMsg> in_rdp = announcements(3, true, true, perms);
    ASSERT_EQ(in_rdp.size(), 2u);
    const auto* notice = std::get_if<hm::Notice>(&in_rdp[0]);
    ASSERT_NE(notice, nullptr);
    EXPECT_THAT(notice->text, ::testing::StartsWith("Uzak bilgisayarda Norvale bir Uzak Masaüstü (RDP)"));
    EXPECT_EQ(in_rdp[1], proto::HostMsg(info));
}

TEST(SessionSetupTest, DisplaysAsTheViewerSeesThemAndTheFirstShown) {
    const std::vector<platform::MonitorInfo> monitors = {monitor(0, 2560, 1440), monitor(1, 1080, 1920)};
    EXPECT_THAT(display_infos(monitors), ElementsAre(proto::DisplayInfo{0, "Ekran 1", 2560, 1440, true},
                                                     proto::DisplayInfo{1, "Ekran 2", 1080, 1920, false}));
    EXPECT_EQ(initial_display(monitors).id, 100u);

    const platform::MonitorInfo stand_in = initial_display({});
    EXPECT_EQ(stand_in.label, "");
    EXPECT_EQ(stand_in.id, 0u);
    EXPECT_EQ(stand_in.width, 1.0);
    EXPECT_EQ(stand_in.height, 1.0);
    EXPECT_EQ(stand_in.width_px, 1);
    EXPECT_EQ(stand_in.height_px, 1);
    EXPECT_TRUE(stand_in.primary);
    EXPECT_THAT(display_infos({}), IsEmpty());
}

TEST(VideoStartTest, ChosenDisplayIsTheAskedIndexElseTheFirst) {
    const std::vector<platform::MonitorInfo> monitors = {monitor(0, 1920, 1080), monitor(1, 1280, 1024),
                                                         monitor(2, 800, 600)};
    EXPECT_EQ(choose_display(monitors, 1)->id, 101u);
    EXPECT_EQ(choose_display(monitors, 2)->id, 102u);
    EXPECT_EQ(choose_display(monitors, 7)->id, 100u);
    const Result<platform::MonitorInfo> none = choose_display({}, 0);
    ASSERT_FALSE(none.has_value());
    EXPECT_EQ(none.error().text(), "paylaşılacak ekran yok");
}

TEST(VideoStartTest, StreamNoticesCarryTheirDetail) {
    EXPECT_EQ(encoder_notice("OpenH264").text, "Kodlayıcı: OpenH264");
    EXPECT_EQ(start_failure_notice(Error("paylaşılacak ekran yok")).text,
              "Ekran paylaşılamıyor: paylaşılacak ekran yok");
    EXPECT_EQ(start_failure_notice(Error("yakalama açılamadı", Error("XCB bağlantısı yok"))).text,
              "Ekran paylaşılamıyor: yakalama açılamadı: XCB bağlantısı yok");
}

}  // namespace
}  // namespace norvale::host
