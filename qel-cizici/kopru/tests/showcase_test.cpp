// The test application in a real OpenGL window (llvmpipe) on a private
// Xvfb: its screenshots against the goldens, keys typed while a frame runs,
// a repaint asked from another thread, and the attempt marker's end.
#include <signal.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/x_window.hpp"
#include "tests/support/xvfb.hpp"

namespace qel_cizici {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using norvale::testing::EnvChange;

const fs::path goldens = KOPRU_GOLDENS;
const std::vector<fs::path> fonts{norvale::testing::dejavu_sans};

// A private X server with the pointer parked, a data folder, and the
// window's environment with `more` on top.
class ShowcaseRun {
public:
    ShowcaseRun() { norvale::testing::park_pointer(); }

    std::vector<EnvChange> environment(std::vector<EnvChange> more) const {
        auto env = norvale::testing::window_environment(dir.path() / "home");
        env.insert(env.end(), more.begin(), more.end());
        return env;
    }
    std::vector<std::string> arguments(std::vector<std::string> more = {}) const {
        std::vector<std::string> args{dir.path().string(), norvale::testing::dejavu_sans.string()};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }

    norvale::testing::XvfbServer xvfb;
    norvale::testing::TempDir dir{"kopru-vitrin"};
};

struct Frame {
    long ms = 0;
    bool marker = false;
};

// The "kare" lines of the application's output.
std::vector<Frame> frames_of(const std::string& out) {
    std::vector<Frame> frames;
    std::istringstream lines(out);
    for (std::string word; lines >> word;) {
        if (word != "kare") continue;
        Frame frame;
        std::string marker;
        lines >> frame.ms >> marker;
        frame.marker = marker == "var";
        frames.push_back(frame);
    }
    return frames;
}

struct Look {
    std::string what;
    std::vector<EnvChange> env;
    std::string golden;
    int width = 0;
    int height = 0;
    bool scrolled = false;
};

void PrintTo(const Look& look, std::ostream* out) { *out << look.what; }

class ShowcaseLook : public ::testing::TestWithParam<Look> {};

// The screenshot hook's PNG is sound and looks like its golden; the size
// hook gives the window its size and the scroll hook scrolls the list,
// while sizes written otherwise than "{w}x{h}" leave the window as it was.
TEST_P(ShowcaseLook, TheScreenshotMatchesItsGolden) {
    const Look& look = GetParam();
    ShowcaseRun run;
    ASSERT_TRUE(run.xvfb.running());
    const fs::path shot = run.dir.path() / "goruntu.png";
    auto env = run.environment(look.env);
    env.emplace_back("QEL_CIZICI_GORUNTU", shot.string());
    const auto result = norvale::testing::run_program(KOPRU_SHOWCASE, run.arguments(), env);
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("kaydirma ") != std::string::npos, look.scrolled) << result.out;
    const auto image = norvale::testing::read_png_file(shot);
    ASSERT_TRUE(image) << image.error();
    ASSERT_EQ(image->width, look.width);
    ASSERT_EQ(image->height, look.height);
    norvale::testing::expect_golden(*image, goldens / look.golden, fonts);
}

INSTANTIATE_TEST_SUITE_P(Hooks, ShowcaseLook,
                         ::testing::Values(Look{"plain", {{"QEL_CIZICI_GORUNTU_SN", "0.7"}}, "vitrin.png", 480, 320},
                                           Look{"upper_case_x",
                                                {{"QEL_CIZICI_GORUNTU_SN", "0.7"}, {"QEL_CIZICI_BOYUT", "800X600"}},
                                                "vitrin.png",
                                                480,
                                                320},
                                           Look{"three_numbers",
                                                {{"QEL_CIZICI_GORUNTU_SN", "0.7"}, {"QEL_CIZICI_BOYUT", "800x600x2"}},
                                                "vitrin.png",
                                                480,
                                                320},
                                           Look{"sized_and_scrolled",
                                                {{"QEL_CIZICI_GORUNTU_SN", "1,3"},
                                                 {"QEL_CIZICI_BOYUT", "560x360"},
                                                 {"QEL_CIZICI_KAYDIR", "-3"},
                                                 {"QEL_CIZICI_KAYDIR_KONUM", "100,150"}},
                                                "vitrin-kaydirilmis.png",
                                                560,
                                                360,
                                                true}),
                         [](const ::testing::TestParamInfo<Look>& info) { return info.param.what; });

// Keys typed while one frame lasts 1.5 s all arrive between that frame and
// the next, and every one of them reaches the text field in its order:
// letters with and without Shift, and the editing keys, whose press and
// release would vanish inside one frame.
TEST(ShowcaseWindow, KeysTypedBetweenTwoFramesAllReachTheField) {
    ShowcaseRun run;
    ASSERT_TRUE(run.xvfb.running());
    norvale::testing::ChildProgram app(KOPRU_SHOWCASE, run.arguments({"yavas"}), run.environment({}));
    ASSERT_TRUE(app.wait_for_output("hazir\n", 15s)) << app.out() << app.err();
    const auto window = norvale::testing::wait_for_window("Vitrin");
    ASSERT_TRUE(window);
    // The focus brings the slow frame; the keys come while it runs.
    (void)norvale::testing::xdotool({"windowfocus", "--sync", std::to_string(*window)});
    for (const std::vector<std::string>& keys : {
             std::vector<std::string>{"type", "--delay", "10", "ABC-xyzq"},
             std::vector<std::string>{"key", "--delay", "10", "BackSpace", "Home"},
             std::vector<std::string>{"type", "--delay", "10", "Kopru 42, "},
             std::vector<std::string>{"key", "End"},
             std::vector<std::string>{"type", "!"},
         }) {
        ASSERT_EQ(norvale::testing::xdotool(keys).status, 0);
    }
    EXPECT_TRUE(app.wait_for_output("alan: Kopru 42, ABC-xyz!\n", 10s)) << app.out();
    app.send_signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.err();
    EXPECT_NE(app.out().find("cikis\nkapandi\n"), std::string::npos) << app.out();
}

// With nothing else to do the loop waits; a thread's request 200 ms after
// the first frame brings a frame then, after the few of the window's start.
TEST(ShowcaseWindow, ARepaintAskedFromAnotherThreadBringsAFrame) {
    ShowcaseRun run;
    ASSERT_TRUE(run.xvfb.running());
    norvale::testing::ChildProgram app(KOPRU_SHOWCASE, run.arguments(), run.environment({}));
    ASSERT_TRUE(app.wait_for_output("istek\n", 15s)) << app.out() << app.err();
    app.send_signal(SIGTERM);
    EXPECT_EQ(app.wait(), 0) << app.err();
    const auto before = frames_of(app.out().substr(0, app.out().find("istek\n")));
    ASSERT_FALSE(before.empty());
    EXPECT_GE(before.back().ms, 200) << app.out();
    EXPECT_LE(before.size(), 6U) << "frames without a reason:\n" << app.out();
}

// The attempt marker, written before the window, stays through the first
// three frames and those before 1.5 s, and is gone once a third frame came
// 1.5 s after the start, while the window still runs (the screenshot at
// 2.2 s ends the process without the window's exit).
TEST(ShowcaseWindow, TheAttemptMarkerGoesOnTheThirdFramePastOneAndAHalfSeconds) {
    ShowcaseRun run;
    ASSERT_TRUE(run.xvfb.running());
    const auto result =
        norvale::testing::run_program(KOPRU_SHOWCASE, run.arguments(),
                                      run.environment({{"QEL_CIZICI_GORUNTU", (run.dir.path() / "g.png").string()},
                                                       {"QEL_CIZICI_GORUNTU_SN", "2.2"}}));
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out.find("cikis"), std::string::npos) << "the screenshot ends the process";
    const auto frames = frames_of(result.out);
    ASSERT_GE(frames.size(), 10U) << result.out;
    // The start before the application was built takes well under 0.5 s.
    constexpr long slack_ms = 500;
    bool past = false;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(::testing::Message() << "frame " << i + 1 << " at " << frames[i].ms << " ms");
        if (i < 3 || frames[i - 1].ms < 1500 - slack_ms) {
            EXPECT_TRUE(frames[i].marker);
        }
        if (past) {
            EXPECT_FALSE(frames[i].marker);
        }
        past = past || (i >= 2 && frames[i].ms >= 1500);
    }
    EXPECT_TRUE(past) << result.out;
    EXPECT_FALSE(fs::exists(run.dir.path() / "cizici-deneniyor"));
}

}  // namespace
}  // namespace qel_cizici
