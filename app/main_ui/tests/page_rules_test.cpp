// The rail's and the pages' decisions as case tables: which page a section
// shows, the header's title width, the update button, the rail's items and
// status row, and this device's sharing state, server notice, port warnings
// and local-network addresses.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <boost/asio/ip/address_v4.hpp>

#include "app/main_ui/connected_viewers.hpp"
#include "app/main_ui/content.hpp"
#include "app/main_ui/navigation.hpp"
#include "app/main_ui/page_parts.hpp"
#include "app/main_ui/service_card.hpp"
#include "app/main_ui/setting_row.hpp"
#include "app/main_ui/this_device.hpp"
#include "core/dil/dil.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;
using boost::asio::ip::make_address_v4;

TEST(ContentRules, AnUnknownSectionShowsThisDeviceAndTheTitleBlockKeepsItsMinimum) {
    EXPECT_EQ(shown_page(Section::gecmis), Section::gecmis);
    EXPECT_EQ(shown_page(Section::cihazlar), Section::cihazlar);
    EXPECT_EQ(shown_page(static_cast<Section>(9)), Section::bu_cihaz);
    EXPECT_EQ(title_block_width(700, 330), 370);
    EXPECT_EQ(title_block_width(400, 330), 150);  // the reserve wins only down to 150
    EXPECT_EQ(title_block_width(100, 0), 150);
}

TEST(ContentRules, TheUpdateButtonFollowsTheAutomaticUpdate) {
    struct Row {
        update::UpdateStatus status;
        UpdateAction action;
    };
    const std::vector<Row> rows = {
        {update::Idle{}, UpdateAction::download},
        {update::Downloading{"0.4", 10, 100}, UpdateAction::busy},
        {update::Installing{"0.4"}, UpdateAction::busy},
        {update::Installed{"0.4"}, UpdateAction::restart},
        {update::AutoUpdateFailed{"yok"}, UpdateAction::download},
        {update::InstallFailed{"bozuk"}, UpdateAction::download},
    };
    for (const Row& row : rows) EXPECT_EQ(update_action(row.status), row.action) << row.status.index();
}

TEST(ContentRules, TheValueColumnIsFortyFivePercentUpTo220) {
    EXPECT_EQ(row_columns(300), (RowColumns{165, 135}));
    EXPECT_EQ(row_columns(400), (RowColumns{220, 180}));
    EXPECT_EQ(row_columns(600), (RowColumns{380, 220}));
}

TEST(NavigationRules, FiveOrSixItemsWithCountsAsBadges) {
    const NavCounts counts{.devices = 1000, .favourites = 0, .book = 3, .sessions = 2};
    const std::vector<NavItem> five = {
        {"Cihazlar", Section::cihazlar, "1000"},     {"Favoriler", Section::favoriler, std::nullopt},
        {"Bu Cihaz", Section::bu_cihaz, "2"},        {"Oturum geçmişi", Section::gecmis, std::nullopt},
        {"Ayarlar", Section::ayarlar, std::nullopt},
    };
    EXPECT_EQ(nav_items(counts, false), five);
    std::vector<NavItem> six = five;
    six.insert(six.begin() + 2, {"Ortak Defter", Section::ortak, "3"});
    EXPECT_EQ(nav_items(counts, true), six);
    EXPECT_EQ(nav_items({}, true)[2].badge, std::nullopt);
}

TEST(NavigationRules, TheStatusRowTellsSharingOffBeforeTheServer) {
    struct Row {
        bool accept;
        bool online;
        StatusRow row;
    };
    const std::vector<Row> rows = {
        {false, true, {"Paylaşım kapalı", StatusTone::label}},
        {false, false, {"Paylaşım kapalı", StatusTone::label}},
        {true, false, {"Sunucuya bağlanılıyor", StatusTone::warning}},
        {true, true, {"Bağlantıya hazır", StatusTone::success}},
    };
    for (const Row& row : rows) EXPECT_EQ(status_row(row.accept, row.online), row.row) << row.accept << row.online;
}

TEST(ThisDeviceRules, SharingState) {
    EXPECT_EQ(sharing_state(false, true), Sharing::off);
    EXPECT_EQ(sharing_state(false, false), Sharing::off);
    EXPECT_EQ(sharing_state(true, false), Sharing::connecting);
    EXPECT_EQ(sharing_state(true, true), Sharing::ready);
}

TEST(ThisDeviceRules, TheServerNoticeComesOnlyAfterMoreThanEightSeconds) {
    struct Row {
        bool accept;
        std::string server;
        bool online;
        Clock::duration since_start;
        bool due;
    };
    const std::vector<Row> rows = {
        {true, "sunucu.test", false, 8s, false}, {true, "sunucu.test", false, 8001ms, true},
        {true, "sunucu.test", true, 60s, false}, {false, "sunucu.test", false, 60s, false},
        {true, " \t", false, 60s, false},        {true, "", false, 60s, false},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(server_notice_due(row.accept, row.server, row.online, row.since_start), row.due)
            << row.accept << " '" << row.server << "' " << row.online << " " << row.since_start.count();
    }
}

TEST(ThisDeviceRules, PortWarningsCompareTheBoundPortWithTheChosenOne) {
    struct Row {
        bool accept;
        bool direct;
        std::uint32_t bound;
        bool settled;
        PortWarning warning;
    };
    const std::vector<Row> rows = {
        {true, true, 0, true, PortWarning::not_open},
        {true, true, 0, false, PortWarning::none},  // still starting or reopening
        {true, true, 24319, true, PortWarning::other_port},
        {true, true, 24318, true, PortWarning::none},
        {false, true, 0, true, PortWarning::none},
        {true, false, 0, true, PortWarning::none},
    };
    for (const Row& row : rows) {
        config::Config settings;
        settings.accept_incoming = row.accept;
        settings.direct_listen = row.direct;
        settings.direct_port = 24318;
        EXPECT_EQ(port_warning(settings, row.bound, row.settled), row.warning)
            << row.accept << row.direct << " " << row.bound << row.settled;
    }
}

TEST(ThisDeviceRules, TheLocalNetworkLineNamesThePortOnlyWhenItIsNotTheDefault) {
    const std::vector<boost::asio::ip::address_v4> two = {make_address_v4("192.168.1.20"), make_address_v4("10.0.0.5")};
    const std::vector<boost::asio::ip::address_v4> local = {make_address_v4("127.0.0.1"),
                                                            make_address_v4("169.254.3.4")};
    EXPECT_EQ(lan_addresses(two, 24318), "192.168.1.20, 10.0.0.5");
    EXPECT_EQ(lan_addresses(two, 24319), "192.168.1.20:24319, 10.0.0.5:24319");
    EXPECT_EQ(lan_addresses(local, 24318), std::nullopt);
    EXPECT_EQ(lan_addresses(two, 0), std::nullopt);
}

TEST(ThisDeviceRules, APermanentPasswordNeedsEightCharactersBesideTheBlanks) {
    EXPECT_FALSE(permanent_password_acceptable("abcdefg"));
    EXPECT_FALSE(permanent_password_acceptable("        "));
    EXPECT_FALSE(permanent_password_acceptable("  abcdefg  "));
    EXPECT_TRUE(permanent_password_acceptable("  abcdefgh  "));
    EXPECT_TRUE(permanent_password_acceptable("şğüöçıİə"));  // eight characters in sixteen bytes
    EXPECT_FALSE(permanent_password_acceptable("şğüöçıİ"));
}

TEST(ConnectedViewerRules, TheLabelAddsASecondNameThatDiffers) {
    struct Row {
        std::string name, device_name, label;
    };
    const std::vector<Row> rows = {
        {"Ayşe", "", "Ayşe"},
        {"Ayşe", "Ayşe", "Ayşe"},
        {"Ayşe", "ofis-pc", "Ayşe (ofis-pc)"},
        {"Ayşe", "ayşe", "Ayşe (ayşe)"},      // compared byte for byte
        {"A\u202Eyşe", "x\ny", "Ayşe (xy)"},  // made safe to show
    };
    for (const Row& row : rows) {
        EXPECT_EQ(viewer_label({.viewer_name = row.name, .device_name = row.device_name}), row.label) << row.label;
    }
}

TEST(ConnectedViewerRules, TheHelpLineTellsSystemRoadWholeMinutesAndKey) {
    const Clock::time_point start{std::chrono::hours(100)};
    const IncomingSession linux_viewer{.viewer_name = "v",
                                       .route = "doğrudan IP (10.0.0.5:50000)",
                                       .fingerprint = "AB12-CD34-EF56-7890",
                                       .platform = proto::Platform::Linux,
                                       .started_at = start};
    IncomingSession old_viewer = linux_viewer;
    old_viewer.fingerprint.clear();
    old_viewer.platform = proto::Platform::MacOs;
    IncomingSession supported = linux_viewer;
    supported.support = "Destek: Ali";
    struct Row {
        const IncomingSession* session;
        Clock::time_point now;
        std::string help;
    };
    const std::vector<Row> rows = {
        {&linux_viewer, start + 119s, "Linux · doğrudan IP (10.0.0.5:50000) · 1 dk · AB12-CD34-EF56-7890"},
        {&linux_viewer, start - 5s, "Linux · doğrudan IP (10.0.0.5:50000) · 0 dk · AB12-CD34-EF56-7890"},
        {&old_viewer, start + 120s, "macOS · doğrudan IP (10.0.0.5:50000) · 2 dk · cihaz anahtarı yok (eski sürüm)"},
        {&supported, start, "Destek: Ali · Linux · doğrudan IP (10.0.0.5:50000) · 0 dk · AB12-CD34-EF56-7890"},
    };
    for (const Row& row : rows) EXPECT_EQ(viewer_help(*row.session, row.now), row.help);
    dil::dil_sec("en");
    EXPECT_EQ(viewer_help(old_viewer, start),
              "macOS · doğrudan IP (10.0.0.5:50000) · 0 dk · no device key (older version)");
    dil::dil_sec("tr");
}

TEST(ServiceRules, OnlyASuccessfulHelperRunChangesTheInstalledFlag) {
    struct Row {
        ServiceVerb verb;
        Result<void> result;
        ServiceOutcome outcome;
    };
    const std::vector<Row> rows = {
        {ServiceVerb::install, {}, {"Hizmet kurulumu başlatıldı", true}},
        {ServiceVerb::remove, {}, {"Hizmet kaldırılıyor", false}},
        {ServiceVerb::install, fail("Yönetici izni verilmedi"), {"Hizmet kurulamadı: Yönetici izni verilmedi", {}}},
        {ServiceVerb::remove,
         fail("Hizmet işlemi başlatılamadı"),
         {"Hizmet kaldırılamadı: Hizmet işlemi başlatılamadı", {}}},
    };
    for (const Row& row : rows) EXPECT_EQ(service_outcome(row.verb, row.result), row.outcome) << row.outcome.notice;
    dil::dil_sec("en");
    EXPECT_EQ(service_outcome(ServiceVerb::install, fail("Yönetici izni verilmedi")).notice,
              "The service could not be installed: Administrator permission was not granted");
    dil::dil_sec("tr");
}

}  // namespace
}  // namespace norvale::main_ui
