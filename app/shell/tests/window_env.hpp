// Test support for the shell's windows: the environment under which a mode
// that opens a window paints it once on OpenGL, writes its screenshot and
// ends with 0, on the Xvfb of $DISPLAY.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/program.hpp"

namespace norvale::app {

// `delay` is QEL_CIZICI_GORUNTU_SN: how long the window stays open.
inline std::vector<testing::EnvChange> one_frame_window(const std::filesystem::path& dir,
                                                        const std::string& delay = "0") {
    return {{"QEL_CIZICI", "opengl"},
            {"QEL_CIZICI_GORUNTU", (dir / "pencere.png").string()},
            {"QEL_CIZICI_GORUNTU_SN", delay}};
}

}  // namespace norvale::app
