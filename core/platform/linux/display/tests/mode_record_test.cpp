#include "core/platform/linux/display/mode_record.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <gtest/gtest.h>

#include "core/platform/display.hpp"
#include "tests/support/xvfb.hpp"

extern char** environ;

namespace norvale::platform::x11 {
namespace {

namespace fs = std::filesystem;

// The pid of a process that has ended.
pid_t ended_process() {
    pid_t pid = 0;
    const char* argv[] = {"/bin/true", nullptr};
    EXPECT_EQ(::posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

SavedMode saved(std::string display, std::string output, std::uint32_t mode) {
    return {std::move(display), std::move(output), mode, 1920, 1080, 508, 285};
}

class ModeRecordTest : public ::testing::Test {
protected:
    fs::path runtime = fs::temp_directory_path() / ("norvale-modes-" + std::to_string(::getpid()));
    void SetUp() override {
        fs::create_directories(runtime);
        fs::permissions(runtime, fs::perms::owner_all);
    }
    void TearDown() override { fs::remove_all(runtime); }
    fs::path file_of(pid_t pid) const { return runtime / ("norvale-ekran-kipi-" + std::to_string(pid) + ".json"); }
};

TEST_F(ModeRecordTest, KeepsTheModeBeforeTheFirstFitInAPrivateFileUntilTaken) {
    ModeRecord record(runtime, 4242);
    ASSERT_TRUE(record.remember(saved(":5", "screen", 7)));
    ASSERT_TRUE(record.remember(saved(":5", "screen", 9)));  // a second fit: the first mode stays
    ASSERT_TRUE(record.remember(saved(":5", "HDMI-1", 3)));
    struct stat st {};
    ASSERT_EQ(::stat(file_of(4242).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    EXPECT_EQ(record.take(":6", "screen"), std::nullopt);  // another display's output of that name
    EXPECT_EQ(record.take(":5", "screen"), saved(":5", "screen", 7));
    EXPECT_EQ(record.take(":5", "screen"), std::nullopt);
    EXPECT_TRUE(fs::exists(file_of(4242)));
    EXPECT_EQ(record.take_all(), std::vector{saved(":5", "HDMI-1", 3)});
    EXPECT_FALSE(fs::exists(file_of(4242)));  // nothing left to put back

    ModeRecord in_memory(std::nullopt, 4242);  // no runtime folder
    ASSERT_TRUE(in_memory.remember(saved(":5", "screen", 7)));
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(in_memory.take(":5", "screen"), saved(":5", "screen", 7));
}

TEST_F(ModeRecordTest, ARecordThatCannotBeWrittenRefusesTheChange) {
    std::ofstream(runtime / "dosya") << "";
    ModeRecord record(runtime / "dosya", 4242);  // a file where the folder should be
    EXPECT_FALSE(record.remember(saved(":5", "screen", 7)));
    EXPECT_EQ(record.take(":5", "screen"), std::nullopt);
}

TEST_F(ModeRecordTest, LeftoversOfEndedProcessesAreTakenForThisDisplayOnly) {
    const pid_t crashed = ended_process();
    {
        ModeRecord record(runtime, crashed);
        ASSERT_TRUE(record.remember(saved(":5", "screen", 7)));
        ASSERT_TRUE(record.remember(saved(":6", "screen", 8)));
    }  // dropped without taking: as a killed host leaves it
    ModeRecord running(runtime, ::getpid());
    ASSERT_TRUE(running.remember(saved(":5", "HDMI-1", 3)));
    const pid_t crashed_alone = ended_process();
    ModeRecord(runtime, crashed_alone).remember(saved(":5", "DP-2", 4)).value();
    std::ofstream(runtime / "norvale-ekran-kipi-1x.json") << "not a record of ours";
    std::ofstream(file_of(ended_process())) << "{ broken";

    auto taken = take_leftover_modes(runtime, ":5");
    std::ranges::sort(taken, {}, &SavedMode::output);
    EXPECT_EQ(taken, (std::vector{saved(":5", "DP-2", 4), saved(":5", "screen", 7)}));
    EXPECT_TRUE(fs::exists(file_of(crashed)));  // still holds :6's mode
    EXPECT_FALSE(fs::exists(file_of(crashed_alone)));
    EXPECT_TRUE(fs::exists(file_of(::getpid())));  // a running process restores its own
    EXPECT_TRUE(fs::exists(runtime / "norvale-ekran-kipi-1x.json"));
    EXPECT_TRUE(take_leftover_modes(runtime, ":5").empty());  // taken once
    EXPECT_EQ(take_leftover_modes(runtime, ":6"), std::vector{saved(":6", "screen", 8)});
    EXPECT_FALSE(fs::exists(file_of(crashed)));
}

// The host's start-up puts back what a crashed host of this display left.
TEST_F(ModeRecordTest, StartUpTakesTheLeftoversOfThisDisplay) {
    norvale::testing::XvfbServer server("1600x900x24");
    ASSERT_TRUE(server.running());
    ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const auto monitors = list_monitors();
    ASSERT_EQ(monitors.size(), 1u);
    const auto output = monitor_device_name(monitors[0]);
    ASSERT_TRUE(output);
    const pid_t crashed = ended_process();
    {
        ModeRecord record(runtime, crashed);
        // A mode the server no longer has cannot be set; the record goes all the same.
        ASSERT_TRUE(record.remember(saved(server.display(), *output, 0x7fffffff)));
        ASSERT_TRUE(record.remember(saved(":other", *output, 7)));
    }
    restore_leftover_display_modes();
    EXPECT_EQ(take_leftover_modes(runtime, ":other"), std::vector{saved(":other", *output, 7)});
    EXPECT_TRUE(fs::is_empty(runtime));
    EXPECT_EQ(list_monitors().at(0).width_px, 1600);
}

}  // namespace
}  // namespace norvale::platform::x11
