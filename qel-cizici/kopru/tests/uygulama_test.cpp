#include "qel-cizici/kopru/uygulama.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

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

}  // namespace
}  // namespace qel_cizici
