// Test support for the tests that open a real window on their own Xvfb: the
// environment its program runs in, the pointer parked where it hovers
// nothing, the window found by its title or its process, xdotool's keys and
// clicks, and the window's pixels read mid-run with XCB's GetImage.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/golden.hpp"
#include "tests/support/program.hpp"

namespace norvale::testing {

// The fonts every window test draws with (fonts-dejavu-core).
inline const std::filesystem::path dejavu_sans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::filesystem::path dejavu_sans_bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// A window program's environment: the OpenGL renderer, a fresh NORVALE_HOME
// (`home`), a Turkish LC_ALL that no other locale variable overrides, the
// DejaVu pair and no update or ads address.
std::vector<EnvChange> window_environment(const std::filesystem::path& home);

// xdotool with `args` on $DISPLAY; its result.
ProgramResult xdotool(std::vector<std::string> args);

// Moves the pointer to the screen's bottom-right corner, where no test
// window reaches, so that nothing is hovered.
void park_pointer();

// The shown window titled exactly `title`, once there is one.
std::optional<std::uint32_t> wait_for_window(const std::string& title,
                                             std::chrono::milliseconds limit = std::chrono::seconds(15));
// The first shown window of process `pid`, once there is one.
std::optional<std::uint32_t> wait_for_window_of(pid_t pid, std::chrono::milliseconds limit = std::chrono::seconds(20));

// The window's inner pixels as the X server holds them, alpha 255; empty
// when it cannot be read.
RgbaImage capture_window(std::uint32_t window);

}  // namespace norvale::testing
