// Start-up of the real executable: the data directory and norvale.log with
// its size rule and line layout, the log filter, the fallback to standard
// output, and the fatal report's exit status.
#include "app/shell/startup.hpp"

#include <filesystem>
#include <fstream>
#include <regex>

#include <gtest/gtest.h>

#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::app {
namespace {

using norvale::testing::run_program;

// --sessiz-kurulum with a file that does not exist: a short run that logs
// its start and one error and ends in the fatal report, whose box goes to
// standard error without a display.
std::vector<std::string> failing_run() { return {"--sessiz-kurulum", "/yok/kurulum.json"}; }
const norvale::testing::EnvChange no_display{"DISPLAY", std::nullopt};

class StartupTest : public norvale::testing::TempHome {
protected:
    std::filesystem::path log_path() const { return home_path / "norvale.log"; }
    void put_log_of_size(std::uintmax_t size) { put(log_path(), std::string(size, 'x')); }
};

TEST_F(StartupTest, DataDirectoryAndLogAreCreatedAndTheFatalReportEndsWithOne) {
    home_path = temp_root / "yeni" / "ic" / "home";
    ::setenv("NORVALE_HOME", home_path.c_str(), 1);
    const auto result = run_program(NORVALE_EXE, failing_run(), {no_display});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "Norvale başlatılamadı:\n\n/yok/kurulum.json okunamadı: No such file or directory\n\n"
              "Ayrıntılar: " +
                  log_path().string() + "\n");
    EXPECT_EQ(std::filesystem::status(home_path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_all);
    const std::string log = slurp(log_path());
    // Time stamp in UTC with microseconds, the level in five columns, the
    // target: the renderer library writes through the shell's logger.
    static const std::regex line(
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO qel_cizici::gunluk: Norvale 0\.3\.1 başlıyor \(linux x86_64, pid \d+\)\n)"
        R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z ERROR qel_cizici::gunluk: Başlatılamadı: /yok/kurulum\.json okunamadı: No such file or directory\n)");
    EXPECT_TRUE(std::regex_match(log, line)) << log;

    EXPECT_EQ(run_program(NORVALE_EXE, {"--print-id"}).status, 0);
}

TEST_F(StartupTest, LogOverTheLimitIsEmptiedAndOneAtTheLimitAppended) {
    put_log_of_size(log_size_limit + 1);
    (void)run_program(NORVALE_EXE, failing_run(), {no_display});
    const auto emptied = std::filesystem::file_size(log_path());
    EXPECT_GT(emptied, 0u);
    EXPECT_LT(emptied, 1000u);

    put_log_of_size(log_size_limit);
    (void)run_program(NORVALE_EXE, failing_run(), {no_display});
    EXPECT_EQ(std::filesystem::file_size(log_path()), log_size_limit + emptied);
}

TEST_F(StartupTest, WithoutADataDirectoryLinesGoToStandardOutput) {
    // A folder below a file cannot be made.
    put(temp_root / "dosya", "x");
    ::setenv("NORVALE_HOME", (temp_root / "dosya" / "home").c_str(), 1);
    struct Case {
        std::optional<std::string> no_color;
        bool coloured;
    };
    for (const auto& c : {Case{std::nullopt, true}, Case{"", true}, Case{"1", false}}) {
        const auto result = run_program(NORVALE_EXE, failing_run(), {{"NO_COLOR", c.no_color}, no_display});
        EXPECT_EQ(result.status, 1);
        EXPECT_NE(result.out.find(c.coloured ? "Z \x1b[31mERROR\x1b[0m qel_cizici::gunluk: Başlatılamadı: "
                                             : "Z ERROR qel_cizici::gunluk: Başlatılamadı: "),
                  std::string::npos)
            << result.out;
    }
}

TEST(StartupFilter, EnvironmentReplacesTheDefaultOnlyWhenItParses) {
    const auto default_filter = choose_log_filter(std::nullopt);
    EXPECT_TRUE(default_filter.enabled(log::Level::info, "norvale"));
    EXPECT_TRUE(default_filter.enabled(log::Level::info, "norvale_core::host"));
    EXPECT_FALSE(default_filter.enabled(log::Level::debug, "norvale"));
    for (const auto target : {log::library_target::quic, log::library_target::gpu, log::library_target::window_system,
                              log::library_target::gl_painter}) {
        EXPECT_FALSE(default_filter.enabled(log::Level::info, target)) << target;
        EXPECT_TRUE(default_filter.enabled(log::Level::warn, target)) << target;
    }

    struct Case {
        std::string_view variable;
        bool replaced;  // then "norvale" logs at debug
    };
    for (const auto& c : {Case{"debug", true}, Case{"warn,norvale=debug", true}, Case{" debug , quic = trace ", true},
                          Case{"", false}, Case{" , ", false}, Case{"loud", false}, Case{"debug,norvale=loud", false},
                          Case{"debug,=info", false}, Case{"debug\xff", false}}) {
        EXPECT_EQ(choose_log_filter(c.variable).enabled(log::Level::debug, "norvale"), c.replaced) << c.variable;
    }
    EXPECT_FALSE(choose_log_filter("warn,norvale=debug").enabled(log::Level::info, "quic"));
}

}  // namespace
}  // namespace norvale::app
