#include "core/config/config.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/support/temp_home.hpp"

namespace norvale::config {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

using ConfigRecord = norvale::testing::TempHome;

// The record that tests/golden/config.json holds, built field by field.
Config golden_record() {
    Config c;
    c.id = "123456789";
    c.secret = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";
    c.server = "rv.ornek.org:24316";
    c.server_key = "erişim";
    c.allow_approval = false;
    c.direct_port = 0;
    c.display_name = "Ofis \"PC\"\t\\1";
    SavedDevice first;
    first.key = "0123456789abcdef";
    first.name = "Sunucu";
    first.target = "123 456 789";
    first.tint = 3;
    first.favorite = true;
    first.last_connected = 1700000000;
    first.os = "windows";
    first.not_ = "satır1\nsatır2\x01\x1f";
    first.etiketler = {"iş", "ev"};
    first.grup = "BT";
    first.parola_kayitli = true;
    SavedDevice second;
    second.target = "10.0.0.5:24318";
    c.devices = {first, second};
    c.brand_defaults_applied = true;
    c.language = "tr";
    c.viewer_quality = "quality";
    c.viewer_max_fps = 30;
    c.viewer_max_width = 0;
    c.perms_unattended.input = false;
    c.perms_unattended.file_browse = true;
    c.viewer_audio_level = 0.5F;
    c.browse_roots = {"/home/ayse", "C:\\Veri"};
    c.session_log_days = 30;
    return c;
}

TEST_F(ConfigRecord, WritesTheGoldenFileByteForByteAndReadsItBack) {
    const std::string expected = golden("config.json");
    EXPECT_EQ(json::write(golden_record()), expected);
    const auto back = config_from_json(expected);
    ASSERT_TRUE(back.has_value()) << back.error().full_text();
    EXPECT_EQ(*back, golden_record());
}

TEST_F(ConfigRecord, EmptyObjectAndEmptyArrayAreTheDefaults) {
    const Config defaults = default_config();
    EXPECT_EQ(defaults.display_name, "test-pc");
    EXPECT_EQ(defaults.perms_approval, perms_approval_default);
    EXPECT_TRUE(defaults.perms_unattended.restart);
    EXPECT_EQ(config_from_json("{}").value(), defaults);
    EXPECT_EQ(config_from_json(" [ ] ").value(), defaults);
    EXPECT_EQ(config_from_json(R"({"perms_unattended": [true,true,true,true,false,true,true,false]})")->perms_approval,
              perms_approval_default);
}

TEST_F(ConfigRecord, ValuesAreReadByTheirTypeRules) {
    EXPECT_EQ(config_from_json(R"({"direct_port": 0})")->direct_port, 0);
    EXPECT_EQ(config_from_json(R"({"viewer_audio_level": 2})")->viewer_audio_level, 2.0F);
    EXPECT_EQ(config_from_json(R"({"server": ""})")->server, "");
    const auto unknown = config_from_json(R"({"ID": "1", "Server": "x", "gelecek": {"a": [1, 2]}})");
    ASSERT_TRUE(unknown.has_value());
    EXPECT_EQ(unknown->id, "");
    EXPECT_EQ(unknown->server, "");
    EXPECT_THAT(json::write(*unknown), ::testing::Not(HasSubstr("gelecek")));
    // The positional form reads keys in table order and leaves the rest at their defaults.
    const auto positional = config_from_json(R"(["987654321", "s", "srv"])");
    ASSERT_TRUE(positional.has_value());
    EXPECT_EQ(positional->id, "987654321");
    EXPECT_EQ(positional->server, "srv");
    EXPECT_EQ(positional->display_name, "test-pc");
}

TEST_F(ConfigRecord, OneBadValueRejectsTheWholeDocument) {
    struct Case {
        std::string text;
        std::string_view message;
    };
    std::string thirty_six = "[";
    for (int i = 0; i < 36; ++i) thirty_six += i == 0 ? "\"\"" : ", \"\"";
    thirty_six += "]";
    for (const auto& c : {
             Case{R"({"direct_port": 70000})", "direct_port: integer out of range 0..65535"},
             Case{R"({"viewer_max_fps": 60.0})", "viewer_max_fps: fraction or exponent in an integer"},
             Case{R"({"viewer_max_fps": -1})", "viewer_max_fps: integer out of range"},
             Case{R"({"server": null})", "server: invalid type: null"},
             Case{R"({"perms_approval": {"view": true, "input": true, "clipboard": true, "file_send": true,
                      "file_browse": false, "audio_out": true, "audio_in": true}})",
                  "perms_approval: missing field `restart`"},
             Case{R"({"perms_approval": {"view": true, "view": true}})", "perms_approval: duplicate field `view`"},
             Case{R"({"id": "1", "id": "1"})", "duplicate field `id`"},
             Case{R"({"devices": [{"tint": 256}]})", "devices[0].tint: integer out of range 0..255"},
             Case{R"({"devices": [{"last_connected": 1.5}]})", "devices[0].last_connected: fraction"},
             Case{R"({"devices": [{"name": 5}]})", "devices[0].name: invalid type"},
             Case{R"({"recent": [{"target": "1", "name": "a"}]})", "recent[0]: missing field `os`"},
             Case{R"({} x)", "parse error"},
             Case{"\xEF\xBB\xBF{}", "byte-order mark"},
             Case{"\"text\"", "invalid type: a string, expected an object or an array"},
             Case{thirty_six, "invalid length 36, expected Config with 35 elements"},
         }) {
        const auto r = config_from_json(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_THAT(r.error().full_text(), HasSubstr(c.message)) << c.text;
    }
    const auto short_perms = config_from_json(R"({"perms_approval": [true, true, true]})");
    ASSERT_FALSE(short_perms.has_value());
    EXPECT_THAT(short_perms.error().text(),
                ::testing::MatchesRegex(".*expected struct SessionPerms with 8 elements near .*"));
}

TEST_F(ConfigRecord, DefaultNameFollowsTheComputerName) {
    const std::string before = default_config().display_name;
    ::setenv("COMPUTERNAME", "yeni-ad", 1);
    EXPECT_NE(default_config().display_name, before);
    EXPECT_EQ(default_config().display_name, "yeni-ad");
}

TEST(SessionPermsText, ListsTheFlagsInOrder) {
    EXPECT_EQ(session_perms_text(perms_approval_default),
              "SessionPerms { view: true, input: true, clipboard: true, file_send: true, file_browse: false, "
              "audio_out: true, audio_in: true, restart: false }");
}

TEST(SessionPermsJson, ReadsAnEmbeddedValue) {
    const std::string doc = R"({"izinler": [true, false, false, false, false, false, false, true]})";
    const auto parsed = json::parse(doc);
    ASSERT_TRUE(parsed.has_value());
    const auto perms = session_perms_from_json(parsed->members.at(0).value, doc);
    ASSERT_TRUE(perms.has_value());
    EXPECT_TRUE(perms->view);
    EXPECT_TRUE(perms->restart);
    EXPECT_FALSE(perms->input);
    EXPECT_FALSE(session_perms_from_json(parsed->members.at(0).value.items.at(0), doc).has_value());
}

}  // namespace
}  // namespace norvale::config
