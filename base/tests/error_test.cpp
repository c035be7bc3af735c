#include "base/error.hpp"

#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(Error, FullTextJoinsTheCauseChain) {
    const Error inner("bağlantı reddedildi");
    const Error middle("sunucuya ulaşılamadı", inner);
    const Error outer = middle.wrap("kayıt başarısız");
    EXPECT_EQ(outer.text(), "kayıt başarısız");
    EXPECT_EQ(outer.full_text(), "kayıt başarısız: sunucuya ulaşılamadı: bağlantı reddedildi");
    ASSERT_NE(outer.cause(), nullptr);
    EXPECT_EQ(outer.cause()->text(), "sunucuya ulaşılamadı");
}

TEST(Error, OsErrorTextFillsThePlaceholderAndKeepsTheCode) {
    const std::string os_text = std::strerror(EADDRINUSE);
    struct Case {
        std::string_view text_template;
        std::string expected;
    };
    for (const auto& c : {Case{"UDP soketi bağlanamadı: {}", "UDP soketi bağlanamadı: " + os_text},
                          Case{"bağlanamadı", "bağlanamadı: " + os_text}, Case{"", os_text}}) {
        const Error e = Error::from_os(EADDRINUSE, c.text_template);
        EXPECT_EQ(e.text(), c.expected);
        EXPECT_EQ(e.os_code(), EADDRINUSE);
    }
    // A code the OS has no name for, from several threads at once: each
    // thread keeps its own text.
    std::vector<std::string> texts(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < texts.size(); ++i) {
            threads.emplace_back([&texts, i] {
                for (int round = 0; round < 200; ++round)
                    texts[i] = Error::from_os(90000 + static_cast<int>(i), "").text();
            });
        }
    }
    for (std::size_t i = 0; i < texts.size(); ++i) EXPECT_EQ(texts[i], "Unknown error " + std::to_string(90000 + i));
    // The code is found through a wrapping error too.
    EXPECT_EQ(Error::from_os(EADDRINUSE, "x").wrap("y").os_code(), EADDRINUSE);
    EXPECT_FALSE(Error("plain").os_code().has_value());
}

enum class Stage { First, Second };
enum class Refusal { Taken, Key };

// Kinds of two enum types on one chain: each lookup finds the first of its
// own type, neither hides the other, and none changes a text.
TEST(Error, KindsAreFoundByTypeThroughTheChain) {
    const Error inner = Error("reddedildi").with_kind(Refusal::Key).with_kind(Stage::First);
    const Error outer = inner.wrap("kayıt başarısız").with_kind(Stage::Second);
    EXPECT_EQ(outer.full_text(), "kayıt başarısız: reddedildi");
    EXPECT_EQ(outer.kind<Stage>(), Stage::Second);
    EXPECT_EQ(outer.kind<Refusal>(), Refusal::Key);
    EXPECT_EQ(inner.kind<Stage>(), Stage::First);
    EXPECT_TRUE(outer.wrap("yine").is(Refusal::Key));
    EXPECT_FALSE(outer.is(Refusal::Taken));
    // A kind set again on the same link replaces the old one of its type.
    EXPECT_EQ(Error("x").with_kind(Stage::First).with_kind(Stage::Second).kind<Stage>(), Stage::Second);
    EXPECT_FALSE(Error("plain").kind<Stage>().has_value());
    EXPECT_FALSE(Error::from_os(EADDRINUSE, "x").kind<Refusal>().has_value());
}

TEST(Error, ResultCarriesEitherValueOrError) {
    auto parse = [](bool ok) -> Result<int> {
        if (!ok) return fail("geçersiz");
        return 7;
    };
    EXPECT_EQ(parse(true).value(), 7);
    ASSERT_FALSE(parse(false).has_value());
    EXPECT_EQ(parse(false).error().text(), "geçersiz");
}

}  // namespace
}  // namespace norvale
