// The service card's watch with a real runtime: the state read on the
// blocking pool, and the helper run through stand-in pkexec scripts (real
// processes) that take a while and end as pkexec would, while the frame's
// thread goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/main_ui/service_card.hpp"
#include "core/platform/system.hpp"
#include "rt/runtime.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/threads.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;

// A pkexec in `dir` that waits a little and ends with `status`.
std::filesystem::path stand_in_pkexec(const std::filesystem::path& dir, int status) {
    const auto path = dir / ("pkexec-" + std::to_string(status));
    std::ofstream(path) << "#!/bin/sh\nsleep 0.3\nexit " << status << "\n";
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    return path;
}

// Polls like frames do until a helper run ends; what it gave.
std::vector<HelperDone> until_helper_ends(ServiceWatch& watch, const rt::Executor& executor) {
    std::vector<HelperDone> ended;
    EXPECT_TRUE(testing::eventually(
        [&] {
            ended = watch.poll(executor, Clock::now());
            return !ended.empty();
        },
        10s));
    return ended;
}

TEST(ServiceWatch, ReadsTheStateAndRunsTheHelperOffTheFrame) {
    rt::Runtime runtime;
    const testing::TempDir dir("norvale-pkexec");
    // The helper beside this executable, as beside the program's own.
    const auto helper = platform::find_service_exe();
    ASSERT_TRUE(helper);
    std::ofstream(*helper) << "";

    ServiceWatch refused(stand_in_pkexec(dir.path(), 127));
    EXPECT_TRUE(testing::eventually(
        [&] {
            (void)refused.poll(runtime.executor(), Clock::now());
            return refused.status().has_value();
        },
        10s));
    refused.run_helper(runtime.executor(), ServiceVerb::install);
    EXPECT_TRUE(refused.helper_running());
    EXPECT_TRUE(refused.poll(runtime.executor(), Clock::now()).empty()) << "the frame does not wait for pkexec";
    auto ended = until_helper_ends(refused, runtime.executor());
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(service_outcome(ended[0].verb, ended[0].result),
              (ServiceOutcome{"Hizmet kurulamadı: Yönetici izni verilmedi", std::nullopt}));
    EXPECT_FALSE(refused.helper_running());

    ServiceWatch granted(stand_in_pkexec(dir.path(), 0));
    granted.run_helper(runtime.executor(), ServiceVerb::remove);
    granted.run_helper(runtime.executor(), ServiceVerb::install);  // one run at a time: dropped
    ended = until_helper_ends(granted, runtime.executor());
    ASSERT_EQ(ended.size(), 1U);
    EXPECT_EQ(service_outcome(ended[0].verb, ended[0].result), (ServiceOutcome{"Hizmet kaldırılıyor", false}));
    std::filesystem::remove(*helper);
}

}  // namespace
}  // namespace norvale::main_ui
