#include "base/sodium.hpp"

#include <sodium.h>

#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace norvale {
namespace {

TEST(EnsureSodium, ReadiesTheLibraryOnceForConcurrentCallers) {
    std::vector<std::jthread> callers;
    for (int i = 0; i < 8; ++i) callers.emplace_back([] { ensure_sodium(); });
    callers.clear();
    EXPECT_EQ(::sodium_init(), 1);  // 1: it was already initialised
}

}  // namespace
}  // namespace norvale
