// A private data directory for one test: NORVALE_HOME points into a fresh
// temporary folder and COMPUTERNAME is fixed, and both are undone afterwards.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace norvale::testing {

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        root_ =
            std::filesystem::temp_directory_path() / ("norvale-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(root_);
        std::filesystem::create_directories(root_);
        home_ = root_ / "home";
        ::setenv("NORVALE_HOME", home_.c_str(), 1);
        ::setenv("COMPUTERNAME", "test-pc", 1);
    }
    void TearDown() override {
        ::unsetenv("NORVALE_HOME");
        ::unsetenv("QUENDAL_HOME");
        ::unsetenv("COMPUTERNAME");
        std::filesystem::remove_all(root_);
    }

    static std::string slurp(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static void put(const std::filesystem::path& path, const std::string& bytes) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << bytes;
    }
    static std::string golden(const std::string& name) {
        return slurp(std::filesystem::path(NORVALE_GOLDEN_DIR) / name);
    }

    std::filesystem::path root_;
    std::filesystem::path home_;
};

}  // namespace norvale::testing
