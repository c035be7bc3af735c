#include "base/log.hpp"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "tests/support/children.hpp"

namespace norvale::log {
namespace {

TEST(LogFilter, MostSpecificTargetPrefixWins) {
    const Filter f = Filter::parse("info, quic=warn ,core::net=debug,core::net::punch=trace,bogus,x=loud");
    struct Case {
        std::string_view target;
        Level expected;
    };
    for (const auto& c : {
             Case{"app", Level::info}, Case{"quic", Level::warn}, Case{"quic::conn", Level::warn},
             Case{"quicker", Level::info},  // prefixes match whole segments only
             Case{"core::net", Level::debug}, Case{"core::net::punch", Level::trace}, Case{"core::netx", Level::info},
             Case{"x", Level::info},  // an unknown level is ignored
         }) {
        EXPECT_EQ(f.level_for(c.target), c.expected) << c.target;
    }
    EXPECT_TRUE(f.enabled(Level::error, "quic"));
    EXPECT_FALSE(f.enabled(Level::info, "quic"));
    EXPECT_FALSE(Filter::parse("off").enabled(Level::error, "app"));
    EXPECT_FALSE(f.enabled(Level::off, "app"));
}

TEST(LogLine, FieldsAreAppendedAndPeerTextIsEscaped) {
    EXPECT_EQ(format_line("core::host", "izleyici bağlandı", {{"peer", "127.0.0.1:5000"}, {"id", 42}, {"ok", true}}),
              "core::host: izleyici bağlandı peer=127.0.0.1:5000 id=42 ok=true");
    EXPECT_EQ(format_line("t", "a\nb", {{"name", "evil\r\nINFO fake line"}, {"q", "say \"hi\""}, {"e", ""}}),
              "t: a\\nb name=\"evil\\r\\nINFO fake line\" q=\"say \\\"hi\\\"\" e=\"\"");
    // Braces in outside text are data, never a format string.
    EXPECT_EQ(format_line("t", "{} {:x}", {{"v", "{}"}}), "t: {} {:x} v={}");
}

TEST(LogFile, LinesFromSeveralProcessesStayWhole) {
    const auto dir = std::filesystem::temp_directory_path() / ("norvale-log-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / "norvale.log";
    constexpr int kChildren = 4;
    constexpr int kLines = 200;
    testing::run_in_children(kChildren, [&](int child) {
        if (!open_file(path, UINTMAX_MAX)) return 2;
        for (int i = 0; i < kLines; ++i) {
            info("test", "satır", {{"child", child}, {"i", i}, {"pad", std::string(300, 'p')}});
        }
        return 0;
    });

    std::ifstream in(path);
    std::string line;
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // 2026-12-21T06:54:18.123456Z  INFO test: satır child=...
        ASSERT_GT(line.size(), 28u) << line;
        EXPECT_EQ(line[10], 'T');
        EXPECT_EQ(line[19], '.') << line;
        EXPECT_EQ(line.substr(26, 2), "Z ") << line;
        EXPECT_TRUE(line.substr(28).starts_with(" INFO test: satır child=")) << line;
        EXPECT_TRUE(line.ends_with(std::string(300, 'p'))) << line;
    }
    EXPECT_EQ(count, kChildren * kLines);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    // A file over the limit is emptied when it is opened.
    ASSERT_TRUE(open_file(path, 1024));
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    info("test", "yeni");
    EXPECT_GT(std::filesystem::file_size(path), 0u);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace norvale::log
