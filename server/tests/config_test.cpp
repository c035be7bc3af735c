#include "server/config.hpp"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "server/tests/temp_dir.hpp"

namespace norvale::server {
namespace {

std::variant<Settings, EarlyExit> parse(std::vector<std::string> words) {
    words.insert(words.begin(), "norvale-server");
    std::vector<const char*> argv;
    for (const auto& word : words) argv.push_back(word.c_str());
    return parse_command_line(static_cast<int>(argv.size()), argv.data());
}

class ConfigFile : public testing::TempDirTest {
protected:
    std::string write(std::string_view content) {
        const auto path = dir / "server.json";
        std::ofstream(path) << content;
        return path.string();
    }
};

TEST_F(ConfigFile, FlagsTakePrecedenceOverTheFileAndTheFileOverDefaults) {
    const auto defaults = std::get<Settings>(parse({}));
    EXPECT_EQ(defaults.file.port, default_port);
    EXPECT_EQ(defaults.file.relay_port, 0);
    EXPECT_EQ(defaults.data_dir, ".");
    EXPECT_EQ(defaults.file.server_key, "");

    const auto file = write(R"({"port": 7000, "relay_port": 7005, "server_key": "dosya", "keepalive_seconds": 5})");
    const auto from_file = std::get<Settings>(parse({"--config", file}));
    EXPECT_EQ(from_file.file.port, 7000);
    EXPECT_EQ(from_file.file.relay_port, 7005);
    EXPECT_EQ(from_file.file.keepalive_seconds, 5u);
    EXPECT_EQ(from_file.file.missed_keepalives, 3u);

    const auto flagged =
        std::get<Settings>(parse({"--config", file, "--port", "7100", "--relay-port", "7200", "--server-key", "bayrak",
                                  "--data-dir", "/srv/rv", "--log", "debug"}));
    EXPECT_EQ(flagged.file.port, 7100);
    EXPECT_EQ(flagged.file.relay_port, 7200);
    EXPECT_EQ(flagged.file.server_key, "bayrak");
    EXPECT_EQ(flagged.file.log, "debug");
    EXPECT_EQ(flagged.data_dir, "/srv/rv");
    EXPECT_EQ(flagged.file.keepalive_seconds, 5u);
}

// Value names such as "KLASÖR" and "SÜZGEÇ" hold two-byte letters; the
// descriptions still start in one column, counted in characters.
TEST_F(ConfigFile, HelpDescriptionsStartInOneColumn) {
    const auto parsed = parse({"--help"});
    ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed));
    std::istringstream lines(std::get<EarlyExit>(parsed).text);
    std::set<std::size_t> columns;
    for (std::string line; std::getline(lines, line);) {
        if (!line.starts_with("  -")) continue;
        const std::size_t gap = line.find("  ", 2);
        ASSERT_NE(gap, std::string::npos) << line;
        const std::size_t description = line.find_first_not_of(' ', gap);
        std::size_t characters = 0;
        for (std::size_t at = 0; at < description; ++characters) (void)text::next_code_point(line, at);
        columns.insert(characters);
    }
    EXPECT_EQ(columns.size(), 1u);
}

TEST_F(ConfigFile, BadCommandLinesAndFilesEndAtOnce) {
    struct Case {
        std::vector<std::string> words;
        int status;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"--help"}, 0, "--relay-port"},
        {{"--port", "70000"}, 2, "--port"},
        {{"--port", "x"}, 2, "--port"},
        {{"--bilinmeyen"}, 2, "--bilinmeyen"},
        {{"--config", (dir / "yok.json").string()}, 2, "yok.json"},
        {{"--config", write(R"({"port": 1, "port": 2})")}, 2, "server.json"},
        {{"--config", write(R"({"port": -1})")}, 2, "server.json"},
    };
    for (const auto& c : cases) {
        const auto parsed = parse(c.words);
        ASSERT_TRUE(std::holds_alternative<EarlyExit>(parsed)) << c.words[0];
        const auto& early = std::get<EarlyExit>(parsed);
        EXPECT_EQ(early.status, c.status) << c.words[0];
        EXPECT_NE(early.text.find(c.says), std::string::npos) << early.text;
    }
}

TEST(RendezvousOptions, CarryTheLimitsAndKeysAndRefuseNonsense) {
    SettingsFile file;
    file.server_key = "  anahtar  ";
    file.keepalive_seconds = 5;
    file.missed_keepalives = 4;
    file.support_public_key = std::string(62, '0') + "fF";
    const auto options = rendezvous_options(file, 4001);
    ASSERT_TRUE(options) << options.error().full_text();
    EXPECT_EQ(options->server_key, "anahtar");
    EXPECT_EQ(options->limits.registration_lifetime(), std::chrono::seconds(20));
    EXPECT_EQ(options->relay_port, 4001);
    ASSERT_TRUE(options->support_key);
    EXPECT_EQ(options->support_key->public_key.back(), 0xff);

    EXPECT_FALSE(rendezvous_options(SettingsFile{}, 1)->server_key);
    for (const std::string& key : {std::string(63, 'a'), std::string(66, 'a'), std::string(62, 'a') + "zz"}) {
        SettingsFile bad;
        bad.support_public_key = key;
        EXPECT_FALSE(rendezvous_options(bad, 1)) << key;
    }
    for (const auto limit :
         {&SettingsFile::keepalive_seconds, &SettingsFile::missed_keepalives, &SettingsFile::registrations_per_address,
          &SettingsFile::introductions_per_second, &SettingsFile::relay_session_seconds,
          &SettingsFile::relay_idle_seconds, &SettingsFile::relay_replies_per_second,
          &SettingsFile::introductions_per_target, &SettingsFile::introductions_per_address,
          &SettingsFile::online_ids_per_second, &SettingsFile::new_bindings_per_address_per_hour,
          &SettingsFile::binding_expiry_days, &SettingsFile::max_connections, &SettingsFile::connections_per_address}) {
        SettingsFile zero;
        zero.*limit = 0;
        EXPECT_FALSE(rendezvous_options(zero, 1));
    }
}

TEST_F(ConfigFile, TheBindingAndConnectionLimitsComeFromTheFile) {
    const auto file = write(
        R"({"new_bindings_per_address_per_hour": 5, "binding_expiry_days": 30, "max_connections": 7, "connections_per_address": 3})");
    const auto options = rendezvous_options(std::get<Settings>(parse({"--config", file})).file, 1);
    ASSERT_TRUE(options) << options.error().full_text();
    EXPECT_EQ(options->limits.new_bindings_per_address_per_hour, 5u);
    EXPECT_EQ(options->limits.binding_expiry_days, 30u);
    EXPECT_EQ(options->limits.max_connections, 7u);
    EXPECT_EQ(options->limits.connections_per_address, 3u);
    const auto defaults = rendezvous_options(SettingsFile{}, 1);
    EXPECT_EQ(defaults->limits.new_bindings_per_address_per_hour, 64u);
    EXPECT_EQ(defaults->limits.binding_expiry_days, 365u);
}

}  // namespace
}  // namespace norvale::server
