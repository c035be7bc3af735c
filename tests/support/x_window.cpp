#include "tests/support/x_window.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>
#include <thread>

namespace norvale::testing {

std::vector<EnvChange> window_environment(const std::filesystem::path& home) {
    return {
        {"QEL_CIZICI", "opengl"},
        {"NORVALE_HOME", home.string()},
        {"LC_ALL", "tr_TR.UTF-8"},
        {"NORVALE_YAZITIPI", dejavu_sans.string()},
        {"NORVALE_YAZITIPI_KALIN", dejavu_sans_bold.string()},
        {"NORVALE_ADS_URL", ""},
        {"NORVALE_UPDATE_URL", ""},
    };
}

ProgramResult xdotool(std::vector<std::string> args) { return run_program("/usr/bin/xdotool", std::move(args)); }

void park_pointer() { (void)xdotool({"mousemove", "--sync", "1919", "1079"}); }

namespace {

// The first window `xdotool search --onlyvisible <what>` finds within `limit`.
std::optional<std::uint32_t> first_shown(std::vector<std::string> what, std::chrono::milliseconds limit) {
    what.insert(what.begin(), {"search", "--onlyvisible"});
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const auto found = xdotool(what);
        if (found.status == 0 && !found.out.empty()) return static_cast<std::uint32_t>(std::stoul(found.out));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::uint32_t> wait_for_window(const std::string& title, std::chrono::milliseconds limit) {
    return first_shown({"--name", "^" + title + "$"}, limit);
}

std::optional<std::uint32_t> wait_for_window_of(pid_t pid, std::chrono::milliseconds limit) {
    return first_shown({"--pid", std::to_string(pid)}, limit);
}

RgbaImage capture_window(std::uint32_t window) {
    const std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> c(xcb_connect(nullptr, nullptr),
                                                                         &xcb_disconnect);
    const std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
        xcb_get_geometry_reply(c.get(), xcb_get_geometry(c.get(), window), nullptr), &std::free);
    if (!geometry) return {};
    const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
        xcb_get_image_reply(
            c.get(),
            xcb_get_image(c.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0U),
            nullptr),
        &std::free);
    // A 24-bit window is one 32-bit word a pixel: blue, green, red, padding.
    const auto pixels = static_cast<std::size_t>(geometry->width) * geometry->height;
    if (!image || static_cast<std::size_t>(xcb_get_image_data_length(image.get())) < pixels * 4) return {};
    RgbaImage out{geometry->width, geometry->height, std::vector<std::uint8_t>(pixels * 4)};
    const std::uint8_t* data = xcb_get_image_data(image.get());
    for (std::size_t i = 0; i < pixels; ++i) {
        out.rgba[i * 4] = data[i * 4 + 2];
        out.rgba[i * 4 + 1] = data[i * 4 + 1];
        out.rgba[i * 4 + 2] = data[i * 4];
        out.rgba[i * 4 + 3] = 255;
    }
    return out;
}

}  // namespace norvale::testing
