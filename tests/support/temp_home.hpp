// A private data directory for one test: NORVALE_HOME points into a fresh
// temporary folder (for the test and the processes it starts) and COMPUTERNAME
// is fixed, and both are undone afterwards. `home_dir` is that folder as the
// stores take it, resolved once, as the program does at its start.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "core/config/data_dir.hpp"

namespace norvale::testing {

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        temp_root =
            std::filesystem::temp_directory_path() / ("norvale-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(temp_root);
        std::filesystem::create_directories(temp_root);
        home_path = temp_root / "home";
        ::setenv("NORVALE_HOME", home_path.c_str(), 1);
        ::setenv("COMPUTERNAME", "test-pc", 1);
        home_dir = config::data_dir();
    }
    void TearDown() override {
        ::unsetenv("NORVALE_HOME");
        ::unsetenv("QUENDAL_HOME");
        ::unsetenv("COMPUTERNAME");
        std::filesystem::remove_all(temp_root);
    }

    // A runtime folder of the test's own for a program's XDG_RUNTIME_DIR,
    // private to its owner as such a folder must be.
    std::filesystem::path make_runtime_dir() const {
        const auto dir = temp_root / "run";
        std::filesystem::create_directories(dir);
        std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
        return dir;
    }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
#ifdef NORVALE_GOLDEN_DIR
    // A checked-in file of the test's own golden folder.
    static std::string golden(const std::string& name) {
        return slurp(std::filesystem::path(NORVALE_GOLDEN_DIR) / name);
    }
#endif

    std::filesystem::path temp_root;
    std::filesystem::path home_path;
    config::DataDir home_dir{std::filesystem::path()};
};

}  // namespace norvale::testing
