// The device pages' texts and decisions as case tables: how a target and a
// last connection read, presence, the filter and its groups, the grid's
// columns, the card's lines and action, and the recent sessions.
#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

#include "app/main_ui/device_text.hpp"
#include "app/main_ui/recent_card.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;

config::SavedDevice device(std::string name, std::string target, std::string grup = {},
                           std::vector<std::string> tags = {}) {
    config::SavedDevice d;
    d.key = name;
    d.name = std::move(name);
    d.target = std::move(target);
    d.grup = std::move(grup);
    d.etiketler = std::move(tags);
    return d;
}

TEST(DeviceText, TargetsReadAsGroupedIdsOrAsTyped) {
    EXPECT_EQ(format_device_id("123456789"), "123 456 789");
    EXPECT_EQ(format_device_id(" 123 456 789 "), "123 456 789");
    EXPECT_EQ(format_device_id(" 123-456-789 "), "123-456-789");  // hyphens make no ID
    EXPECT_EQ(format_device_id(" Ofis-PC.Example "), "Ofis-PC.Example");
    EXPECT_EQ(format_device_id("12345678"), "12345678");
}

TEST(DeviceText, LastConnectionByElapsedSeconds) {
    constexpr std::uint64_t now = 1'700'000'000;
    struct Case {
        std::uint64_t elapsed;
        std::string text;
    };
    for (const auto& c :
         {Case{0, "Son bağlantı: az önce"}, Case{59, "Son bağlantı: az önce"}, Case{60, "Son bağlantı: 1 dk önce"},
          Case{3599, "Son bağlantı: 59 dk önce"}, Case{3600, "Son bağlantı: 1 saat önce"},
          Case{86399, "Son bağlantı: 23 saat önce"}, Case{86400, "Son bağlantı: dün"},
          Case{172799, "Son bağlantı: dün"}, Case{172800, "Son bağlantı: 2 gün önce"}}) {
        EXPECT_EQ(last_connection_text(now - c.elapsed, now), c.text) << c.elapsed;
    }
    EXPECT_EQ(last_connection_text(now + 3600, now), "Son bağlantı: az önce");  // a stamp ahead of the clock
    EXPECT_EQ(last_connection_text(0, now), "Henüz bağlanılmadı");
}

TEST(DeviceText, PresenceNeedsAnIdAServerAndAFreshOrNonEmptyAnswer) {
    const auto check = Clock::now();
    const std::unordered_set<std::string> none;
    const std::unordered_set<std::string> some{"111222333"};
    struct Case {
        std::string_view server;
        const std::unordered_set<std::string>& ids;
        Clock::duration since;
        std::string_view target;
        OnlineState state;
    };
    for (const auto& c : {
             Case{"", some, 0s, "111222333", OnlineState::unknown},
             Case{" \t", some, 0s, "111222333", OnlineState::unknown},
             Case{"rv.example", some, 0s, "10.0.0.5", OnlineState::unknown},
             Case{"rv.example", none, 0s, "111 222 333", OnlineState::offline},
             Case{"rv.example", none, 120s, "111222333", OnlineState::offline},
             Case{"rv.example", none, 121s, "111222333", OnlineState::unknown},
             Case{"rv.example", none, -5s, "111222333", OnlineState::offline},
             Case{"rv.example", some, 1h, "111 222 333", OnlineState::online},
             Case{"rv.example", some, 1h, "999888777", OnlineState::offline},
         }) {
        const Presence presence{c.server, c.ids, check};
        EXPECT_EQ(is_device_online(presence, c.target, check + c.since), c.state)
            << c.server << " " << c.target << " " << c.since.count();
    }
}

TEST(DeviceText, GroupsAreTrimmedSortedOnceAndTheFilterFoldsOnlyAsciiCase) {
    const std::vector<config::SavedDevice> devices = {device("a", "1", " Ev"), device("b", "2", "ev"),
                                                      device("c", "3", "Ev"), device("d", "4")};
    EXPECT_EQ(group_list(devices, false), (std::vector<std::string>{"Ev", "ev"}));
    std::vector<std::string> shown;
    for (const auto& d : devices) {
        if (device_matches_filter(d, false, "Ev", "")) shown.push_back(d.name);
    }
    EXPECT_EQ(shown, (std::vector<std::string>{"b", "c"}));
    EXPECT_FALSE(device_matches_filter(device("e", "5", "Evİ"), false, "evi", ""));

    std::vector<config::SavedDevice> favourites = devices;
    favourites[1].favorite = true;
    EXPECT_EQ(group_list(favourites, true), (std::vector<std::string>{"ev"}));
    EXPECT_FALSE(device_matches_filter(favourites[0], true, "", ""));
    EXPECT_TRUE(device_matches_filter(favourites[1], true, "", ""));
}

TEST(DeviceText, TheQueryFindsFieldsTagsAndNormalisedTargets) {
    const config::SavedDevice office = device("IŞIK LAB", "123456789", "Ofis", {"kat-3", "yazıcı"});
    struct Case {
        std::string_view search;
        bool found;
    };
    for (const auto& c : {Case{"123 45", true}, Case{"  ışık ", true}, Case{"işik", false}, Case{"KAT-3 yaz", true},
                          Case{"ofis kat", true}, Case{"456 789", true}, Case{"999", false}}) {
        EXPECT_EQ(device_matches_filter(office, false, "", search_query(c.search)), c.found) << c.search;
    }
}

TEST(DeviceText, ColumnsOfTheGrid) {
    // Three cards and two gaps take 644.
    for (const auto& [width, columns] : std::vector<std::pair<float, int>>{
             {0, 1}, {200, 1}, {423, 1}, {424, 2}, {643, 2}, {644, 3}, {655, 3}, {656, 3}, {864, 4}}) {
        EXPECT_EQ(grid_columns(width), columns) << width;
    }
}

TEST(DeviceText, CardLines) {
    constexpr std::uint64_t now = 1'700'000'000;
    EXPECT_EQ(detail_line(device("x", "1", "  Ofis ", {"a", "b"}), now), "Ofis · a, b");
    EXPECT_EQ(detail_line(device("x", "1", "", {"a"}), now), "a");
    EXPECT_EQ(detail_line(device("x", "1", " "), now), "Henüz bağlanılmadı");

    for (const auto& [os, badge] :
         std::vector<std::pair<std::string_view, std::optional<std::string_view>>>{{"WINDOWS", "Windows"},
                                                                                   {"windows", "Windows"},
                                                                                   {"MacOS", "Mac"},
                                                                                   {"Windows 11", std::nullopt},
                                                                                   {"linux", std::nullopt},
                                                                                   {"", std::nullopt}}) {
        EXPECT_EQ(os_badge(os), badge) << os;
    }

    config::SavedDevice noted = device("x", "1");
    EXPECT_EQ(card_tooltip(noted, OnlineState::unknown, now), "Bağlanmak için tıkla\nHenüz bağlanılmadı");
    noted.not_ = "  üçüncü kat ";
    noted.parola_kayitli = true;
    noted.last_connected = now - 120;
    EXPECT_EQ(card_tooltip(noted, OnlineState::offline, now),
              "üçüncü kat\nBağlanmak için tıkla\nSon bağlantı: 2 dk önce\nçevrimdışı\n"
              "Parola anahtar zincirinde kayıtlı");
    EXPECT_EQ(tint_of(7).name, "Gün batımı");

    EXPECT_EQ(split_tags(" laboratuvar, ,kat-3 ,"), (std::vector<std::string>{"laboratuvar", "kat-3"}));
    EXPECT_EQ(join_tags(split_tags("a,b")), "a, b");
}

TEST(DeviceText, OneCardActionPerFrame) {
    struct Case {
        CardClicks clicks;
        std::optional<CardAction> action;
    };
    for (const auto& c : {
             Case{{}, std::nullopt},
             Case{{.card = true}, CardAction::connect},
             Case{{.star = true, .card = true}, CardAction::toggle_favorite},
             Case{{.star = true, .menu = true, .card = true}, CardAction::toggle_favorite},
             Case{{.menu = true, .card = true}, CardAction::edit},
             Case{{.star = true, .menu_choice = CardAction::remove}, CardAction::remove},
             Case{{.card = true, .menu_choice = CardAction::connect}, CardAction::connect},
         }) {
        EXPECT_EQ(card_action(c.clicks), c.action);
    }
}

TEST(RecentItems, TheFiveNewestViewerSessionsWithTheirTexts) {
    std::vector<gunluk::Kayit> history;
    for (int i = 0; i < 7; ++i) {
        gunluk::Kayit outgoing;
        outgoing.rol = "izleyici";
        outgoing.baslangic = 1'700'000'000U - 60U * static_cast<unsigned>(i);
        outgoing.sure = 59;
        outgoing.cihaz = "cihaz-" + std::to_string(i);
        outgoing.hedef = "hedef";
        history.push_back(outgoing);
        history.emplace_back().cihaz = "gelen";  // a session this computer served
    }
    history[2].cihaz = "";  // the second viewer record has no name
    history[4].sure = 3700;
    const auto items = recent_items(history);
    ASSERT_EQ(items.size(), 5U);
    EXPECT_EQ(items[0], (RecentItem{"cihaz-0", "2023-11-14 22:13", "59 sn"}));
    EXPECT_EQ(items[1].title, "hedef");
    EXPECT_EQ(items[2].length, "1 sa 1 dk");
    EXPECT_EQ(items[4].title, "cihaz-4");
    EXPECT_TRUE(recent_items(std::vector<gunluk::Kayit>(3)).empty());  // host records only
}

}  // namespace
}  // namespace norvale::main_ui
