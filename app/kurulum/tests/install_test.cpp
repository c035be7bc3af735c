// The swap beside a small executable in a temporary folder, and the restart.
#include "app/kurulum/install.hpp"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "app/kurulum/beside.hpp"
#include "app/kurulum/restart.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::kurulum {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

void write_file(const fs::path& path, const std::string& text, fs::perms mode) {
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, mode);
}

std::string read_whole(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

TEST(BesideTheExecutable, NamesReplaceTheExtension) {
    EXPECT_EQ(update_file("/opt/n/norvale"), "/opt/n/norvale.exe.yeni");
    EXPECT_EQ(previous_file("/opt/n/norvale"), "/opt/n/norvale.exe.eski");
    EXPECT_EQ(update_file("C/Norvale.exe"), "C/Norvale.exe.yeni");
    EXPECT_EQ(previous_file("a.b/x.bin"), "a.b/x.exe.eski");
    ASSERT_TRUE(running_executable().has_value());
    EXPECT_EQ(running_executable()->filename(), "app_kurulum_tests");
}

class SwapTest : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(exe, "eski", fs::perms(0751));
        write_file(package, "yeni", fs::perms(0600));
    }
    testing::TempDir dir{"swap"};
    fs::path exe = dir.path() / "norvale";
    fs::path package = update_file(exe);
    fs::path previous = previous_file(exe);
};

TEST_F(SwapTest, NewFileTakesTheNameAndTheModeAndTheOldOneStaysBeside) {
    write_file(previous, "daha eski", fs::perms(0644));
    ASSERT_TRUE(install_new_exe(package, exe).has_value());
    EXPECT_EQ(read_whole(exe), "yeni");
    EXPECT_EQ(fs::status(exe).permissions(), fs::perms(0751)) << "a download has no execute bit of its own";
    EXPECT_EQ(read_whole(previous), "eski");
    EXPECT_FALSE(fs::exists(package));

    remove_update_leftovers(exe);
    EXPECT_FALSE(fs::exists(previous));
    EXPECT_EQ(read_whole(exe), "yeni");
    remove_update_leftovers(exe);  // nothing left to delete is no failure
}

TEST_F(SwapTest, AFailedSecondRenameMovesTheOldFileBack) {
    // A package on another file system cannot be renamed into place.
    testing::TempDir elsewhere_dir("/dev/shm/swap");
    const auto elsewhere = elsewhere_dir.path() / "norvale.exe.yeni";
    write_file(elsewhere, "yeni", fs::perms(0600));
    struct stat a {};
    struct stat b {};
    ASSERT_EQ(::stat(elsewhere.c_str(), &a) | ::stat(exe.c_str(), &b), 0);
    if (a.st_dev == b.st_dev) GTEST_SKIP() << "/dev/shm is on the temporary folder's file system";
    const auto swapped = install_new_exe(elsewhere, exe);
    ASSERT_FALSE(swapped.has_value());
    EXPECT_EQ(swapped.error().os_code(), EXDEV);
    EXPECT_EQ(read_whole(exe), "eski");
    EXPECT_FALSE(fs::exists(previous));
}

TEST_F(SwapTest, AMissingPackageChangesNothing) {
    fs::remove(package);
    ASSERT_FALSE(install_new_exe(package, exe).has_value());
    EXPECT_EQ(read_whole(exe), "eski");
    EXPECT_FALSE(fs::exists(previous));
}

// Forks a child that calls `restart_program`; returns its exit status.
int restart_in_child(const std::optional<fs::path>& executable) {
    const pid_t child = ::fork();
    if (child == 0) restart_program(executable);
    int status = -1;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(RestartSelf, StartsTheProgramAboutTwoSecondsLaterWithoutArguments) {
    testing::TempDir dir("restart");
    const auto marker = dir.path() / "started";
    const auto program = dir.path() / "program with blank";
    write_file(program, "#!/bin/sh\necho \"$#\" > '" + marker.string() + "'\n", fs::perms(0755));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(restart_in_child(program), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s) << "the process ends at once";
    while (!fs::exists(marker) && std::chrono::steady_clock::now() - start < 10s) std::this_thread::sleep_for(50ms);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 1500ms);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(read_whole(marker), "0\n");

    EXPECT_EQ(restart_in_child(dir.path() / "gone"), 0);
    EXPECT_EQ(restart_in_child(std::nullopt), 0);
}

}  // namespace
}  // namespace norvale::kurulum
