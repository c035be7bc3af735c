// The single-instance guard between real processes: one holds the lock, the
// other finds it taken or, as a relaunched child, waits for it.
#include "app/shell/single_instance.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "app/shell/tests/window_env.hpp"
#include "base/log.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_home.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A private runtime folder per test, so the lock is this test's alone.
class SingleInstanceTest : public norvale::testing::TempHome {
protected:
    void SetUp() override {
        TempHome::SetUp();
        runtime_dir_ = temp_root / "run";
        std::filesystem::create_directories(runtime_dir_);
        std::filesystem::permissions(runtime_dir_, std::filesystem::perms::owner_all);
        ::setenv("XDG_RUNTIME_DIR", runtime_dir_.c_str(), 1);
    }
    void TearDown() override {
        if (holder_ > 0) {
            ::kill(holder_, SIGKILL);
            ::waitpid(holder_, nullptr, 0);
        }
        TempHome::TearDown();
    }

    // Forks a process that takes the lock, holds it for `hold` and ends;
    // returns once it holds it.
    void hold_lock_in_other_process(std::chrono::milliseconds hold) {
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        holder_ = ::fork();
        ASSERT_GE(holder_, 0);
        if (holder_ == 0) {
            ::close(ready[0]);
            auto lock = norvale_instance_lock();
            const char taken = lock.first && lock.lock ? '1' : '0';
            (void)!::write(ready[1], &taken, 1);
            std::this_thread::sleep_for(hold);
            ::_exit(0);
        }
        ::close(ready[1]);
        char taken = 0;
        ASSERT_EQ(::read(ready[0], &taken, 1), 1);
        ::close(ready[0]);
        ASSERT_EQ(taken, '1');
    }

    std::filesystem::path runtime_dir_;
    pid_t holder_ = -1;
};

TEST_F(SingleInstanceTest, SecondStartSeesTheFirst) {
    hold_lock_in_other_process(30s);
    EXPECT_EQ(tek_ornek_kilidi_al(false).tur, KilitSonucu::Tur::ZatenCalisiyor);

    // The real main mode logs the line and ends with success, without a window.
    const auto second = norvale::testing::run_program(NORVALE_EXE, {});
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.out, "");
    EXPECT_NE(slurp(home_path / "norvale.log").find(" INFO norvale: zaten çalışıyor: açık pencere öne getiriliyor"),
              std::string::npos);

    ::kill(holder_, SIGKILL);
    ::waitpid(holder_, nullptr, 0);
    holder_ = -1;
    const auto alone = tek_ornek_kilidi_al(false);
    EXPECT_EQ(alone.tur, KilitSonucu::Tur::Kilitli);
    EXPECT_TRUE(alone.kilit.has_value());
}

TEST_F(SingleInstanceTest, RelaunchedChildTakesTheLockOnceItsParentLetsGo) {
    hold_lock_in_other_process(1s);
    const auto start = Clock::now();
    const auto result = tek_ornek_kilidi_al(true);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(result.tur, KilitSonucu::Tur::Kilitli);
    EXPECT_TRUE(result.kilit.has_value());
    EXPECT_GE(waited, 700ms);
    EXPECT_LT(waited, 1s + 200ms + 300ms) << "taken within one retry of its release";
}

// A process the renderer library relaunched names its parent in
// QEL_CIZICI_EBEVEYN; it waits for that process and then gets the lock.
TEST_F(SingleInstanceTest, ExecutableStartedAsARelaunchedChildWaitsForItsParent) {
    hold_lock_in_other_process(1s);
    const auto refused = norvale::testing::run_program(NORVALE_EXE, {}, {{"QEL_CIZICI_EBEVEYN", "-5"}});
    EXPECT_EQ(refused.status, 0);
    EXPECT_EQ(refused.out, "") << "a value that is no process id makes no relaunched child";

    const norvale::testing::XvfbServer xvfb;
    ASSERT_TRUE(xvfb.running());
    auto env = one_frame_window(temp_root);
    env.emplace_back("QEL_CIZICI_EBEVEYN", "+" + std::to_string(holder_));
    const auto relaunched = norvale::testing::run_program(NORVALE_EXE, {}, env);
    EXPECT_EQ(relaunched.status, 0);
    EXPECT_EQ(relaunched.out, "") << "the main window prints nothing";
    EXPECT_NE(slurp(home_path / "norvale.log")
                  .find("qel_cizici::secim: Çizici değiştirilerek yeniden başlatıldı (opengl); önceki süreç (" +
                        std::to_string(holder_) + ") bekleniyor."),
              std::string::npos);
}

TEST_F(SingleInstanceTest, RelaunchedChildGivesUpAtTheLimitAndRunsWithoutTheLock) {
    ASSERT_TRUE(log::open_file(temp_root / "guard.log", UINTMAX_MAX));
    hold_lock_in_other_process(30s);
    const GuardTimings timings{.retry = 200ms, .limit = 1s};
    const auto start = Clock::now();
    const auto result = tek_ornek_kilidi_al(true, timings);
    const auto waited = Clock::now() - start;
    EXPECT_EQ(result.tur, KilitSonucu::Tur::Kilitsiz);
    EXPECT_FALSE(result.kilit.has_value());
    EXPECT_GE(waited, 1s);
    EXPECT_LT(waited, 1s + 200ms + 300ms);
    EXPECT_NE(slurp(temp_root / "guard.log")
                  .find(" WARN norvale: tek örnek kilidi alınamadı; yeniden başlatma kilitsiz sürüyor"),
              std::string::npos);
}

}  // namespace
}  // namespace norvale::app
