// The command line as the parser reads it, and the real executable's answers
// to help, version and rejected command lines.
#include "app/shell/options.hpp"

#include <gtest/gtest.h>

#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::app {
namespace {

Args parse_ok(std::vector<const char*> words) {
    words.insert(words.begin(), "norvale");
    const auto parsed = parse_args(static_cast<int>(words.size()), words.data());
    EXPECT_TRUE(parsed.args.has_value()) << parsed.end.err;
    return parsed.args.value_or(Args{});
}

TEST(Options, ValuesAreTakenAsWritten) {
    const Args defaults = parse_ok({});
    EXPECT_EQ(defaults.seconds, 10u);
    EXPECT_FALSE(defaults.connect || defaults.password || defaults.test_connect);

    const Args args =
        parse_ok({"--connect=", "--password", "-x", "--set-password", "  a b ", "--send-file", "b", "--send-file=a",
                  "--seconds", "18446744073709551615", "--dosya-uyari", "--test-connect=1.2.3.4:5=6"});
    EXPECT_EQ(args.connect, "");
    EXPECT_EQ(args.password, "-x");  // the word after a value option is its value
    EXPECT_EQ(args.set_password, "  a b ");
    EXPECT_EQ(args.send_file, (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(args.seconds, UINT64_MAX);
    EXPECT_TRUE(args.dosya_uyari);
    EXPECT_EQ(args.test_connect, "1.2.3.4:5=6");

    // Paths need not be UTF-8; the seconds need no --test-connect.
    const Args paths = parse_ok({"--sessiz-kurulum", "\xff.json", "--send-file", "\xfe", "--seconds", "007"});
    EXPECT_EQ(paths.sessiz_kurulum, "\xff.json");
    EXPECT_EQ(paths.send_file, std::vector<std::string>{"\xfe"});
    EXPECT_EQ(paths.seconds, 7u);
}

// Each test's program runs with a data directory of its own.
class ProgramTest : public norvale::testing::TempHome {
protected:
    static norvale::testing::ProgramResult norvale(std::vector<std::string> args) {
        return norvale::testing::run_program(NORVALE_EXE, std::move(args));
    }
};

TEST_F(ProgramTest, HelpAndVersionEndWithSuccess) {
    const auto help = norvale({"--help"});
    EXPECT_EQ(help.status, 0);
    for (const char* text :
         {"Norvale uzak masaüstü", "--connect CONNECT", "Uzak cihaza bağlan (9 haneli ID veya IP[:port])",
          "host \"kurum desteğine izin ver\" açıksa ekranda onay istenmez. Rol gerekir", "--test-connect HEDEF",
          "--sessiz-kurulum DOSYA",
          "Dosya biçimi: core/dagitim/dagitim.hpp (örnek: "
          "packaging/norvale-kurulum.ornek.json)",
          "--parola-ozeti PAROLA"}) {
        EXPECT_NE(help.out.find(text), std::string::npos) << text;
    }
    EXPECT_EQ(help.out.find("dosya-uyari"), std::string::npos);
    EXPECT_EQ(norvale({"-h"}).out, help.out);

    for (const char* flag : {"--version", "-V"}) {
        const auto version = norvale({flag});
        EXPECT_EQ(version.status, 0);
        EXPECT_EQ(version.out, "norvale 0.3.1\n");
    }
}

TEST_F(ProgramTest, RejectedCommandLinesEndWithStatusTwo) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string seconds_range = "--seconds: 0 ile 18446744073709551615 arası bir tam sayı olmalı";
    const std::vector<Case> cases{
        {{"--bogus"}, "The following argument was not expected: --bogus"},
        {{"-x"}, "The following argument was not expected: -x"},
        {{"positional"}, "The following argument was not expected: positional"},
        {{"--connect"}, "--connect: 1 required CONNECT missing"},
        {{"--headless=yes"}, "The following argument was not expected: yes"},
        {{"--seconds", "0x10"}, seconds_range},
        {{"--seconds", "0o17"}, seconds_range},
        {{"--seconds", "-1"}, seconds_range},
        {{"--seconds", "+5"}, seconds_range},
        {{"--seconds", "1.5"}, seconds_range},
        {{"--seconds", ""}, seconds_range},
        {{"--seconds=18446744073709551616"}, seconds_range},
        {{"--connect", "\xff"}, "--connect: geçerli UTF-8 değil"},
        {{"--password=\xc3("}, "--password: geçerli UTF-8 değil"},
        {{"--set-password", "\xed\xa0\x80"}, "--set-password: geçerli UTF-8 değil"},
    };
    for (const auto& c : cases) {
        const auto result = norvale(c.args);
        EXPECT_EQ(result.status, 2) << c.args[0];
        EXPECT_EQ(result.err, c.message + "\nUsage: norvale [OPTIONS]\nRun with --help for more information.\n")
            << c.args[0];
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
}  // namespace norvale::app
