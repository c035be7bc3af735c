// Test support: a test with a fresh folder of its own, removed when it ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/temp_dir.hpp"

namespace norvale::server::testing {

class TempDirTest : public ::testing::Test {
protected:
    norvale::testing::TempDir temp{"norvale-server"};
    const std::filesystem::path dir = temp.path();
};

}  // namespace norvale::server::testing
