#include "tests/support/xvfb.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

extern char** environ;

namespace norvale::testing {

XvfbServer::XvfbServer(const std::string& screen, std::vector<std::string> extra) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return;
    // setpriv ends the server with this process, even when a time-out kills the test.
    std::vector<std::string> args = {"/usr/bin/setpriv", "--pdeathsig", "TERM",    "--", "/usr/bin/Xvfb",
                                     "-displayfd",       "3",           "-screen", "0",  screen,
                                     "-nolisten",        "tcp",         "-noreset"};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        ::close(fds[0]);
        return;
    }
    std::string number;
    char c = 0;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
    ::setenv("DISPLAY", display_.c_str(), 1);
}

XvfbServer::~XvfbServer() {
    if (saved_display_) {
        ::setenv("DISPLAY", saved_display_->c_str(), 1);
    } else {
        ::unsetenv("DISPLAY");
    }
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }
}

ScreenPainter::ScreenPainter(std::uint32_t background_rgb) : c_(xcb_connect(nullptr, nullptr)) {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    window_ = xcb_generate_id(c_);
    const std::uint32_t values[] = {background_rgb, 1};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, screen->width_in_pixels,
                      screen->height_in_pixels, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual,
                      XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(c_, window_);
    gc_ = xcb_generate_id(c_);
    xcb_create_gc(c_, gc_, window_, 0, nullptr);
    sync();
}

ScreenPainter::~ScreenPainter() {
    stop_ = true;
    if (reader_.joinable()) reader_.join();
    xcb_disconnect(c_);
}

void ScreenPainter::fill(std::uint32_t rgb, std::span<const xcb_rectangle_t> rects) {
    xcb_change_gc(c_, gc_, XCB_GC_FOREGROUND, &rgb);
    xcb_poly_fill_rectangle(c_, window_, gc_, static_cast<std::uint32_t>(rects.size()), rects.data());
}

void ScreenPainter::sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

void ScreenPainter::record_input() {
    const xcb_setup_t* setup = xcb_get_setup(c_);
    min_keycode_ = setup->min_keycode;
    const auto count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, decltype(&std::free)> mapping(
        xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, min_keycode_, count), nullptr), &std::free);
    if (mapping) {
        keysyms_per_keycode_ = mapping->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(mapping.get());
        keysyms_.assign(syms, syms + xcb_get_keyboard_mapping_keysyms_length(mapping.get()));
    }
    const std::uint32_t mask = XCB_EVENT_MASK_KEY_PRESS | XCB_EVENT_MASK_KEY_RELEASE | XCB_EVENT_MASK_BUTTON_PRESS |
                               XCB_EVENT_MASK_BUTTON_RELEASE;
    xcb_change_window_attributes(c_, window_, XCB_CW_EVENT_MASK, &mask);
    xcb_set_input_focus(c_, XCB_INPUT_FOCUS_POINTER_ROOT, window_, XCB_CURRENT_TIME);
    sync();
    reader_ = std::thread([this] { read_events(); });
}

void ScreenPainter::read_events() {
    pollfd watched{xcb_get_file_descriptor(c_), POLLIN, 0};
    while (!stop_) {
        std::unique_ptr<xcb_generic_event_t, decltype(&std::free)> event(xcb_poll_for_event(c_), &std::free);
        if (!event) {
            if (xcb_connection_has_error(c_) != 0) return;
            (void)::poll(&watched, 1, 20);
            continue;
        }
        RecordedInput input;
        switch (event->response_type & 0x7f) {
            case XCB_KEY_PRESS: input.kind = RecordedInput::Kind::key_press; break;
            case XCB_KEY_RELEASE: input.kind = RecordedInput::Kind::key_release; break;
            case XCB_BUTTON_PRESS: input.kind = RecordedInput::Kind::button_press; break;
            case XCB_BUTTON_RELEASE: input.kind = RecordedInput::Kind::button_release; break;
            default: continue;
        }
        // Key and button events share their layout up to the detail byte.
        const auto detail = reinterpret_cast<const xcb_key_press_event_t*>(event.get())->detail;
        const bool key = input.kind == RecordedInput::Kind::key_press || input.kind == RecordedInput::Kind::key_release;
        const std::size_t at = static_cast<std::size_t>(detail - min_keycode_) * keysyms_per_keycode_;
        input.detail = !key ? detail : at < keysyms_.size() ? keysyms_[at] : 0;
        const std::lock_guard hold(lock_);
        recorded_.push_back(input);
    }
}

std::vector<RecordedInput> ScreenPainter::recorded() const {
    const std::lock_guard hold(lock_);
    return recorded_;
}

bool ScreenPainter::any_key_down() const {
    const std::unique_ptr<xcb_query_keymap_reply_t, decltype(&std::free)> keymap(
        xcb_query_keymap_reply(c_, xcb_query_keymap(c_), nullptr), &std::free);
    if (!keymap) return false;
    return std::ranges::any_of(keymap->keys, [](std::uint8_t bits) { return bits != 0; });
}

}  // namespace norvale::testing
