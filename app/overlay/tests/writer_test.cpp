// The overlay writer against a real child: a probe in place of the overlay
// that records the lines it is given, started through the writer's own
// executable slot, on a clock the test moves.
#include "app/overlay/writer.hpp"

#include <signal.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/overlay/durum.hpp"
#include "app/overlay/tests/probe_log.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/threads.hpp"

namespace norvale::overlay {
namespace {

using namespace std::chrono_literals;
using norvale::testing::eventually;

class OverlayWriterTest : public ::testing::Test {
protected:
    OverlayWriterTest() {
        ::setenv("NORVALE_OVERLAY_PROBE_LOG", log.c_str(), 1);
        writer.now = [this] { return now; };
        writer.executable = [this]() -> std::optional<std::filesystem::path> {
            if (!executable_found) return std::nullopt;
            return std::filesystem::path(NORVALE_OVERLAY_PROBE);
        };
    }

    std::vector<std::string> recorded() const { return overlay::probe_lines(log); }
    bool recorded_becomes(const std::vector<std::string>& expected) const {
        return overlay::probe_lines_become(log, expected);
    }
    static Item copying(std::string name, std::uint64_t done) {
        return Item{.outgoing = true, .name = std::move(name), .current = "", .done = done, .total = 100};
    }
    static std::string line_of(std::vector<Item> items, bool ses = false) {
        std::string line = durum_line(Durum{.items = std::move(items), .ses = ses, .mikrofon = false});
        line.pop_back();
        return line;
    }

    norvale::testing::TempDir dir{"overlay-writer"};
    std::filesystem::path log = dir.path() / "lines";
    Clock::time_point now = Clock::time_point() + 1h;
    bool executable_found = true;
    OverlayWriter writer;
};

TEST_F(OverlayWriterTest, UnforcedChangesWaitOutTheIntervalForcedOnesAndTheEndGoAtOnce) {
    report_copy(writer, 7, copying("a", 10));
    now += 50ms;
    report_copy(writer, 7, copying("a", 20));  // within 120 ms: kept back
    now += 150ms;
    report_copy(writer, 7, copying("a", 30));
    now += 10ms;
    report_audio(writer, true, false);  // forced
    now += 10ms;
    report_copy(writer, 3, copying("b", 5));  // held back, then carried by the next write
    report_audio(writer, false, false);
    now += 10ms;
    report_copy(writer, 7, copying("a", 100));  // finished: only "b" remains
    report_copy(writer, 3, copying("b", 100));  // nothing left: the input closes at once
    EXPECT_FALSE(writer.child);
    EXPECT_TRUE(recorded_becomes({
        line_of({copying("a", 10)}),
        line_of({copying("a", 30)}),
        line_of({copying("a", 30)}, true),
        line_of({copying("b", 5), copying("a", 30)}),
        "EOF",
    }));
}

TEST_F(OverlayWriterTest, SoundAloneStartsTheOverlayAndSilentCopiesExpireAfterTenWholeSeconds) {
    report_audio(writer, true, false);
    ASSERT_TRUE(recorded_becomes({R"({"items":[],"ses":true,"mikrofon":false})"}));
    report_copy(writer, 1, copying("a", 1));
    now += 9s + 999ms;
    expire_copies(writer);
    now += 1ms;
    expire_copies(writer);
    EXPECT_TRUE(writer.copies.empty());
    // A finished copy that still names its file stays until it expires.
    report_copy(writer, 2, Item{.outgoing = false, .name = "b", .current = "b/x", .done = 100, .total = 100});
    EXPECT_EQ(writer.copies.size(), 1u);
    report_audio(writer, false, false);
    now += 10s;
    expire_copies(writer);
    EXPECT_TRUE(recorded_becomes({
        R"({"items":[],"ses":true,"mikrofon":false})",
        line_of({}, true),  // the copy at 9.999 s held back, then taken off at 10 s
        line_of({Item{.outgoing = false, .name = "b", .current = "b/x", .done = 100, .total = 100}}),
        "EOF",
    }));
}

TEST_F(OverlayWriterTest, AKilledOverlayIsForgottenReapedAndReplacedByTheNextCall) {
    report_copy(writer, 1, copying("a", 1));
    ASSERT_TRUE(writer.child);
    const int first = writer.child->process.id();
    ASSERT_TRUE(recorded_becomes({line_of({copying("a", 1)})}));
    ASSERT_EQ(::kill(first, SIGKILL), 0);
    // The killed child's pipe fails on the next write, however long it takes
    // the kernel to close it.
    ASSERT_TRUE(eventually([&] {
        now += 1s;
        overlay_sync(writer, true);
        return !writer.child;
    }));
    EXPECT_TRUE(eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(first)); }))
        << "the killed overlay stays a zombie";
    overlay_sync(writer, true);
    ASSERT_TRUE(writer.child);
    EXPECT_NE(writer.child->process.id(), first);
}

TEST_F(OverlayWriterTest, WithoutItsExecutableThereIsNoOverlayUntilItIsFound) {
    executable_found = false;
    report_copy(writer, 1, copying("a", 1));
    EXPECT_FALSE(writer.child);
    EXPECT_FALSE(writer.last_write);
    executable_found = true;
    now += 10ms;
    report_copy(writer, 1, copying("a", 2));
    EXPECT_TRUE(writer.child);
    EXPECT_TRUE(recorded_becomes({line_of({copying("a", 2)})}));
}

}  // namespace
}  // namespace norvale::overlay
