#include "qel-cizici/kopru/uygulama.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace qel_cizici {
namespace {

class Empty final : public Uygulama {
public:
    void update(UiContext& /*ui*/) override {}
};

class BridgeStart : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("QEL_CIZICI_DENEME_HATA"); }

    norvale::Result<std::unique_ptr<Uygulama>> start() {
        return uygulamayi_baslat(ui, slot, Cizici::OpenGl, BaslatmaDenemesi(std::nullopt));
    }

    UiContext ui;
    int built = 0;
    KurucuYuvasi slot{[this](UiContext&) {
        ++built;
        return std::make_unique<Empty>();
    }};
};

// The test hook fails the start with any value, the empty one included,
// and leaves the creator for the next renderer; it builds once, and a
// second start of the same run finds the slot empty.
TEST_F(BridgeStart, TestHookLeavesTheCreatorAndTheCreatorRunsOnce) {
    ::setenv("QEL_CIZICI_DENEME_HATA", "", 1);
    const auto refused = start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text(), "deneme: GPU çizicisi hatası (QEL_CIZICI_DENEME_HATA)");
    EXPECT_TRUE(slot.dolu());
    ::unsetenv("QEL_CIZICI_DENEME_HATA");

    ASSERT_TRUE(start());
    EXPECT_EQ(built, 1);
    EXPECT_FALSE(slot.dolu());
    const auto again = start();
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().text(), "uygulama zaten başlatıldı");
    EXPECT_EQ(built, 1);
}

// The bridge's exit marks the shutdown before the application's own exit,
// so a device loss while the window goes away is ignored.
TEST_F(BridgeStart, ExitMarksShutdownFirst) {
    class Watcher final : public Uygulama {
    public:
        bool shutting_down_at_exit = false;
        void update(UiContext& /*ui*/) override {}
        void on_exit() override { shutting_down_at_exit = kapaniyor(); }
    };
    auto watcher = std::make_unique<Watcher>();
    Watcher& seen = *watcher;
    KopruUygulamasi bridge(BaslatmaDenemesi(std::nullopt), std::nullopt, std::move(watcher));
    bridge.on_exit();
    EXPECT_TRUE(seen.shutting_down_at_exit);
}

// A machine whose font files hold their own paths.
FontFileReader machine_with(std::set<std::string> files) {
    return [files = std::move(files)](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        if (!files.contains(path)) return std::nullopt;
        return std::vector<std::uint8_t>(path.begin(), path.end());
    };
}

std::string symbol_file(const FontDefinitions& definitions) {
    const auto found = definitions.font_data.find("qel-simge");
    if (found == definitions.font_data.end()) return {};
    return {found->second.bytes.begin(), found->second.bytes.end()};
}

// The first readable candidate in this system-independent order; none
// leaves the definitions alone.
TEST(SimgeYazitipi, TheFirstReadableCandidate) {
    const std::string apple = "/System/Library/Fonts/Apple Symbols.ttf";
    const std::string segoe = R"(C:\Windows\Fonts\seguisym.ttf)";
    const std::string dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
    const std::string arch = "/usr/share/fonts/TTF/DejaVuSans.ttf";
    struct Case {
        std::set<std::string> files;
        std::string chosen;
    };
    for (const Case& c : {Case{{apple, segoe, dejavu, arch}, apple}, Case{{segoe, dejavu}, segoe},
                          Case{{dejavu, arch}, dejavu}, Case{{arch}, arch}, Case{{"/other.ttf"}, ""}}) {
        FontDefinitions definitions;
        definitions.families["proportional"] = {"sys"};
        simge_yazitipi_ekle(definitions, machine_with(c.files));
        EXPECT_EQ(symbol_file(definitions), c.chosen) << c.chosen;
        const std::vector<std::string> expected =
            c.chosen.empty() ? std::vector<std::string>{"sys"} : std::vector<std::string>{"sys", "qel-simge"};
        EXPECT_EQ(definitions.families["proportional"], expected);
    }
}

// Applied twice, or to definitions holding it, the symbol font is one entry
// and one name per family; a family listing it already gets no second one.
TEST(SimgeYazitipi, AddedOnce) {
    FontDefinitions definitions;
    definitions.families = {{"extra", {"sys", "qel-simge"}}, {"other", {"sys"}}};
    simge_yazitipi_ekle(definitions, machine_with({"/usr/share/fonts/TTF/DejaVuSans.ttf"}));
    simge_yazitipi_ekle(definitions, machine_with({"/System/Library/Fonts/Apple Symbols.ttf"}));
    EXPECT_EQ(definitions.font_data.size(), 1U);
    EXPECT_EQ(symbol_file(definitions), "/usr/share/fonts/TTF/DejaVuSans.ttf");
    const std::map<std::string, std::vector<std::string>> expected{{"extra", {"sys", "qel-simge"}},
                                                                   {"other", {"sys", "qel-simge"}}};
    EXPECT_EQ(definitions.families, expected);
}

}  // namespace
}  // namespace qel_cizici
