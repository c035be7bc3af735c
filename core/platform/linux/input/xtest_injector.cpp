#include "core/platform/linux/input/xtest_injector.hpp"

#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdlib>
#include <fmt/format.h>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/platform/linux/input/evdev_keys.hpp"
#include "core/platform/session_actions.hpp"
#include "core/platform/system.hpp"

namespace norvale::platform {
namespace {

constexpr std::string_view log_target = "norvale_core::platform";

// X keycodes of the evdev keyboard driver are the evdev codes plus 8.
constexpr unsigned evdev_to_x = 8;

std::optional<std::uint8_t> x_button(std::uint8_t button) {
    switch (button) {
        case 0: return 1;  // left
        case 1: return 3;  // right
        case 2: return 2;  // middle
        case 3: return 8;  // back
        case 4: return 9;  // forward
        default: return std::nullopt;
    }
}

constexpr std::uint8_t wheel_up = 4, wheel_down = 5, wheel_left = 6, wheel_right = 7;

void append_click(std::vector<XTestInjector::FakeInput>& out, std::uint8_t button, std::int32_t times) {
    for (std::int32_t i = 0; i < times; ++i) {
        out.push_back({XCB_BUTTON_PRESS, button, 0, 0});
        out.push_back({XCB_BUTTON_RELEASE, button, 0, 0});
    }
}

}  // namespace

// One connection to the X server with the keyboard facts the injector needs.
class XConnection {
public:
    static Result<std::unique_ptr<XConnection>> open(const std::string& display_name) {
        int screen_number = 0;
        xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return fail("X sunucusuna bağlanılamadı");
        }
        std::unique_ptr<XConnection> self(new XConnection(c));
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xtest || !xtest->present) return fail("X sunucusunda XTEST yok");
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return fail("X ekranı bulunamadı");
        self->root_ = screens.data->root;
        self->min_keycode_ = setup->min_keycode;
        self->max_keycode_ = setup->max_keycode;
        self->find_spare_keycodes();
        return self;
    }

    ~XConnection() {
        restore_spares();
        xcb_disconnect(c_);
    }

    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    bool valid_keycode(unsigned keycode) const { return keycode >= min_keycode_ && keycode <= max_keycode_; }

    Result<void> fake(std::span<const XTestInjector::FakeInput> inputs) {
        std::vector<xcb_void_cookie_t> cookies;
        cookies.reserve(inputs.size());
        for (const auto& in : inputs) {
            cookies.push_back(xcb_test_fake_input_checked(c_, in.type, in.detail, XCB_CURRENT_TIME,
                                                          in.type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE,
                                                          in.x, in.y, 0));
        }
        return check(cookies);
    }

    // Binds each keysym to a spare keycode (reusing a binding that is already
    // there) and returns the keycodes in the same order. At most
    // `spare_count()` distinct keysyms per call.
    Result<std::vector<std::uint8_t>> bind(std::span<const std::uint32_t> keysyms) {
        if (spares_.empty()) return fail("boş tuş kodu yok");
        std::vector<std::uint8_t> keycodes;
        std::vector<xcb_void_cookie_t> cookies;
        const std::uint64_t call_start = use_counter_;
        for (const std::uint32_t keysym : keysyms) {
            auto spare = std::ranges::find(spares_, keysym, &Spare::keysym);
            if (spare == spares_.end()) {
                // The least recently used spare not taken earlier in this call.
                spare = std::ranges::min_element(spares_, {}, &Spare::last_use);
                if (spare->last_use > call_start) return fail("boş tuş kodu yetmedi");
                cookies.push_back(map_keycode(spare->keycode, keysym));
                spare->keysym = keysym;
            }
            spare->last_use = ++use_counter_;
            keycodes.push_back(spare->keycode);
        }
        if (auto checked = check(cookies); !checked) return std::unexpected(checked.error());
        return keycodes;
    }

    std::size_t spare_count() const { return spares_.size(); }

private:
    struct Spare {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0;  // 0: unbound
        std::uint64_t last_use = 0;
    };

    explicit XConnection(xcb_connection_t* c) : c_(c) {}

    Result<void> check(std::span<const xcb_void_cookie_t> cookies) {
        std::optional<std::uint8_t> first_error;
        for (const auto cookie : cookies) {
            if (xcb_generic_error_t* error = xcb_request_check(c_, cookie)) {
                if (!first_error) first_error = error->error_code;
                std::free(error);
            }
        }
        if (xcb_connection_has_error(c_)) return fail("X bağlantısı koptu");
        if (first_error) return fail(fmt::format("X hatası {}", *first_error));
        return {};
    }

    // Keycodes with no keysym at all belong to no key; text borrows them.
    void find_spare_keycodes() {
        const auto count = static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, min_keycode_, count), nullptr);
        if (!reply) return;
        per_keycode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        for (unsigned i = 0; i < count; ++i) {
            const auto* first = syms + std::size_t{i} * per_keycode_;
            if (std::all_of(first, first + per_keycode_, [](xcb_keysym_t s) { return s == 0; })) {
                spares_.push_back({static_cast<std::uint8_t>(min_keycode_ + i), 0, 0});
            }
        }
        std::free(reply);
    }

    xcb_void_cookie_t map_keycode(std::uint8_t keycode, std::uint32_t keysym) {
        // The same keysym in both columns, so that it types as it is with or
        // without Shift (a lone letter keysym would be case-folded).
        std::vector<xcb_keysym_t> syms(std::max<unsigned>(per_keycode_, 2), 0);
        if (keysym != 0) syms[0] = syms[1] = keysym;
        return xcb_change_keyboard_mapping_checked(c_, 1, keycode, static_cast<std::uint8_t>(syms.size()),
                                                   syms.data());
    }

    void restore_spares() {
        std::vector<xcb_void_cookie_t> cookies;
        for (auto& spare : spares_) {
            if (spare.keysym != 0) cookies.push_back(map_keycode(spare.keycode, 0));
            spare.keysym = 0;
        }
        (void)check(cookies);
    }

    xcb_connection_t* c_;
    xcb_window_t root_ = XCB_NONE;
    std::uint8_t min_keycode_ = 8;
    std::uint8_t max_keycode_ = 255;
    std::uint8_t per_keycode_ = 2;
    std::vector<Spare> spares_;
    std::uint64_t use_counter_ = 0;
};

XTestInjector::XTestInjector(Options options)
    : display_name_(std::move(options.display_name)), now_(std::move(options.now)),
      elevated_(is_process_elevated()) {
    if (auto opened = XConnection::open(display_name_)) connection_ = std::move(*opened);
    log::info(log_target, "Windows giriş hazır", {{"elevated", elevated_}});
}

XTestInjector::~XTestInjector() = default;

XTestInjector::Clock::time_point XTestInjector::now() const { return now_ ? now_() : Clock::now(); }

bool XTestInjector::send(const Attempt& attempt) {
    Error first_error("X sunucusuna bağlanılamadı");
    if (connection_) {
        auto sent = attempt(*connection_);
        if (sent) return true;
        first_error = sent.error();
    }
    // The display may have gone away under us: connect anew and try once more.
    connection_.reset();
    if (auto reopened = XConnection::open(display_name_)) {
        connection_ = std::move(*reopened);
        if (attempt(*connection_)) return true;
    }
    ++failed_sends_;
    log::warn(log_target, fmt::format("SendInput başarısız: {}", first_error.full_text()));
    return false;
}

bool XTestInjector::send_inputs(std::span<const FakeInput> inputs) {
    if (inputs.empty()) return true;
    return send([inputs](XConnection& c) { return c.fake(inputs); });
}

void XTestInjector::inject_event(const InputEvent& event, const DisplayRect& display) {
    std::visit(
        [&]<class E>(const E& e) {
            if constexpr (std::is_same_v<E, PointerMove>) {
                const RootPoint at = root_point(display, e.x, e.y);
                const FakeInput move{XCB_MOTION_NOTIFY, 0, static_cast<std::int16_t>(at.x),
                                     static_cast<std::int16_t>(at.y)};
                send_inputs({&move, 1});
            } else if constexpr (std::is_same_v<E, Button>) {
                if (e.down) diagnose_blocked_input();
                inject_button(e, display);
            } else if constexpr (std::is_same_v<E, Scroll>) {
                inject_scroll(e);
            } else if constexpr (std::is_same_v<E, Key>) {
                if (e.down) diagnose_blocked_input();
                inject_key(e.key, e.down);
            } else if constexpr (std::is_same_v<E, Text>) {
                inject_text(e.text);
            } else {
                release_all_inputs(display);
            }
        },
        event);
}

void XTestInjector::inject_button(const Button& button, const DisplayRect& display) {
    const auto x = x_button(button.button);
    if (!x) return;
    const RootPoint at = root_point(display, button.x, button.y);
    const auto px = static_cast<std::int16_t>(at.x), py = static_cast<std::int16_t>(at.y);
    const FakeInput inputs[] = {
        {XCB_MOTION_NOTIFY, 0, px, py},
        {static_cast<std::uint8_t>(button.down ? XCB_BUTTON_PRESS : XCB_BUTTON_RELEASE), *x, px, py},
    };
    send_inputs(inputs);
    if (button.down) {
        held_.button_down(button.button);
    } else {
        held_.button_up(button.button);
    }
}

void XTestInjector::inject_scroll(const Scroll& scroll) {
    const WheelNotches notches =
        take_notches(notch_remainder_, accumulate_scroll(scroll_remainder_, scroll.dx, scroll.dy));
    std::vector<FakeInput> inputs;
    append_click(inputs, notches.up > 0 ? wheel_up : wheel_down, std::abs(notches.up));
    send_inputs(inputs);
    inputs.clear();
    append_click(inputs, notches.right > 0 ? wheel_right : wheel_left, std::abs(notches.right));
    send_inputs(inputs);
}

void XTestInjector::inject_key(std::uint8_t key, bool down) {
    const auto evdev = evdev_key(key);
    if (!evdev) return;
    const unsigned keycode = *evdev + evdev_to_x;
    if (keycode <= 255) {
        const FakeInput input{static_cast<std::uint8_t>(down ? XCB_KEY_PRESS : XCB_KEY_RELEASE),
                              static_cast<std::uint8_t>(keycode), 0, 0};
        send_inputs({&input, 1});
    }
    if (down) {
        held_.key_down(key);
    } else {
        held_.key_up(key);
    }
}

void XTestInjector::inject_text(const std::string& text) {
    const std::vector<std::uint32_t> keysyms = text_keysyms(text);
    if (keysyms.empty()) return;
    send([&keysyms](XConnection& c) -> Result<void> {
        // Type in runs of no more distinct characters than there are spare
        // keycodes, so that every binding of a run holds until it is typed.
        const std::size_t room = std::max<std::size_t>(c.spare_count(), 1);
        for (std::size_t begin = 0; begin < keysyms.size();) {
            std::vector<std::uint32_t> distinct;
            std::size_t end = begin;
            for (; end < keysyms.size(); ++end) {
                if (std::ranges::find(distinct, keysyms[end]) != distinct.end()) continue;
                if (distinct.size() == room) break;
                distinct.push_back(keysyms[end]);
            }
            auto keycodes = c.bind(std::span(keysyms).subspan(begin, end - begin));
            if (!keycodes) return std::unexpected(keycodes.error());
            std::vector<FakeInput> inputs;
            for (const std::uint8_t keycode : *keycodes) {
                inputs.push_back({XCB_KEY_PRESS, keycode, 0, 0});
                inputs.push_back({XCB_KEY_RELEASE, keycode, 0, 0});
            }
            if (auto typed = c.fake(inputs); !typed) return typed;
            begin = end;
        }
        return {};
    });
}

void XTestInjector::release_all_inputs(const DisplayRect& display) {
    for (const std::uint8_t key : held_.take_keys()) inject_key(key, false);
    for (const std::uint8_t button : held_.take_buttons()) inject_button({button, false, 0.5f, 0.5f}, display);
}

void XTestInjector::send_ctrl_alt_del() {
    // X has no secure attention sequence; the Task Manager shortcut stands in.
    log::debug(log_target, "sas.dll/SendSAS yok; Görev Yöneticisi kısayoluna düşülüyor");
    constexpr std::uint8_t left_ctrl = 86, left_shift = 84, escape = 56;
    inject_key(left_ctrl, true);
    inject_key(left_shift, true);
    inject_key(escape, true);
    inject_key(escape, false);
    inject_key(left_shift, false);
    inject_key(left_ctrl, false);
}

Result<void> XTestInjector::lock_workstation() { return platform::lock_workstation(); }

std::optional<std::string> XTestInjector::take_input_notice() { return std::exchange(pending_notice_, std::nullopt); }

void XTestInjector::diagnose_blocked_input() {
    const Clock::time_point at = now();
    if (!throttle_.diagnosis_due(at)) return;
    // X has one input desktop and no integrity levels between windows, so
    // only failed sends tell of refused input.
    const InputDiagnosis facts{
        .desktop_name = "default",
        .failed_sends = std::exchange(failed_sends_, 0),
        .self_elevated = elevated_,
        .foreground_elevated = false,
    };
    const auto kind = choose_notice_kind(facts);
    if (!kind || !throttle_.notice_due(*kind, at)) return;
    const std::string text(notice_text(*kind));
    log::warn(log_target, text);
    pending_notice_ = text;
}

std::unique_ptr<PlatformInput> input_injector_new() { return std::make_unique<XTestInjector>(); }

}  // namespace norvale::platform
