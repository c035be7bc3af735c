#include "core/platform/linux/input/xtest_injector.hpp"

#include <sys/socket.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fmt/format.h>
#include <thread>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "core/platform/linux/input/evdev_keys.hpp"
#include "core/platform/session_actions.hpp"
#include "core/platform/system.hpp"

namespace norvale::platform {
namespace {

constexpr std::string_view log_target = "norvale_core::platform";

using Sent = XTestInjector::Sent;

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

// The input side of X: one connection for XTEST input, with the keyboard map
// and the spare keycodes that typing text needs.
class XTestConnection {
public:
    static Result<std::unique_ptr<XTestConnection>> open(const std::string& display_name,
                                                         std::size_t cut_after_inputs = 0) {
        int screen_number = 0;
        xcb_connection_t* c = xcb_connect(display_name.empty() ? nullptr : display_name.c_str(), &screen_number);
        if (xcb_connection_has_error(c)) {
            xcb_disconnect(c);
            return fail("X sunucusuna bağlanılamadı");
        }
        std::unique_ptr<XTestConnection> self(new XTestConnection(c));
        self->cut_after_ = cut_after_inputs;
        const xcb_query_extension_reply_t* xtest = xcb_get_extension_data(c, &xcb_test_id);
        if (!xtest || !xtest->present) return fail("X sunucusunda XTEST yok");
        const xcb_setup_t* setup = xcb_get_setup(c);
        auto screens = xcb_setup_roots_iterator(setup);
        for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
        if (!screens.rem) return fail("X ekranı bulunamadı");
        self->root_ = screens.data->root;
        self->min_keycode_ = setup->min_keycode;
        self->max_keycode_ = setup->max_keycode;
        return self;
    }

    ~XTestConnection() {
        restore_spares();
        xcb_disconnect(c_);
    }

    XTestConnection(const XTestConnection&) = delete;
    XTestConnection& operator=(const XTestConnection&) = delete;

    bool valid_keycode(unsigned keycode) const { return keycode >= min_keycode_ && keycode <= max_keycode_; }

    // Sends the inputs, each followed by a round-trip request whose reply tells
    // that the server has taken it, so that after a lost connection the rest
    // can be sent on a new one without repeating what arrived.
    Sent fake(std::span<const XTestInjector::FakeInput> inputs) {
        struct Pending {
            xcb_void_cookie_t input;
            xcb_get_input_focus_cookie_t taken;
        };
        std::vector<Pending> pending;
        pending.reserve(inputs.size());
        Sent sent;
        std::optional<std::uint8_t> first_error;
        // Reads the replies of what is pending; false when the connection is
        // lost, after which nothing more can be confirmed.
        const auto confirm = [&] {
            bool open = true;
            for (const Pending& p : pending) {
                auto* taken = xcb_get_input_focus_reply(c_, p.taken, nullptr);
                if (!taken) {
                    open = false;
                    break;
                }
                std::free(taken);
                ++sent.confirmed;
                if (xcb_generic_error_t* error = xcb_request_check(c_, p.input)) {
                    if (!first_error) first_error = error->error_code;
                    std::free(error);
                }
            }
            pending.clear();
            return open;
        };
        for (const auto& in : inputs) {
            pending.push_back(
                {xcb_test_fake_input_checked(c_, in.type, in.detail, XCB_CURRENT_TIME,
                                             in.type == XCB_MOTION_NOTIFY ? root_ : XCB_NONE, in.x, in.y, 0),
                 xcb_get_input_focus(c_)});
            if (++queued_ == cut_after_) {
                if (!confirm()) break;
                ::shutdown(xcb_get_file_descriptor(c_), SHUT_RDWR);
            }
        }
        if (!pending.empty()) confirm();
        if (xcb_connection_has_error(c_)) {
            sent.error = Error("X bağlantısı koptu");
            sent.connection_lost = true;
        } else if (first_error) {
            sent.error = Error(fmt::format("X hatası {}", *first_error));
        }
        return sent;
    }

    // Types each keysym with a key press and release: on a key of the current
    // keyboard map that carries it (with Shift for the second column), else on
    // a spare keycode bound to it. The first `skip` inputs of the text, which
    // an earlier connection delivered, are left out.
    Sent type(std::span<const std::uint32_t> keysyms, std::size_t skip) {
        Sent sent{skip, {}, false};
        if (auto read = read_keyboard_map(); !read) return stopped(sent.confirmed, read.error());
        std::vector<XTestInjector::FakeInput> batch;
        std::vector<Spare*> in_batch;
        const auto flush = [&] {
            const Sent batch_sent = fake(batch);
            const auto now = std::chrono::steady_clock::now();
            for (Spare* spare : in_batch) spare->last_use = now;
            batch.clear();
            in_batch.clear();
            sent = {sent.confirmed + batch_sent.confirmed, batch_sent.error, batch_sent.connection_lost};
            return !sent.error;
        };
        for (const std::uint32_t keysym : keysyms) {
            auto key = find_on_keyboard(keysym);
            const std::size_t inputs = key && key->shifted ? 4 : 2;
            if (skip >= inputs) {
                skip -= inputs;
                continue;
            }
            if (!key) {
                auto spare = std::ranges::min_element(spares_, {}, &Spare::last_use);
                if (spare == spares_.end()) return stopped(sent.confirmed, Error("boş tuş kodu yok"));
                if (std::ranges::find(in_batch, &*spare) != in_batch.end() && !flush()) return sent;
                // Clients look a keycode up when they read its event, so a
                // binding stays a while after its last use before it changes.
                std::this_thread::sleep_until(spare->last_use + rebind_grace);
                if (auto bound = bind(*spare, keysym); !bound) return stopped(sent.confirmed, bound.error());
                key = KeyOnMap{spare->keycode, false};
            }
            if (auto spare = std::ranges::find(spares_, key->keycode, &Spare::keycode); spare != spares_.end()) {
                if (std::ranges::find(in_batch, &*spare) == in_batch.end()) in_batch.push_back(&*spare);
            }
            std::vector<XTestInjector::FakeInput> group;
            if (key->shifted) group.push_back({XCB_KEY_PRESS, shift_keycode_, 0, 0});
            group.push_back({XCB_KEY_PRESS, key->keycode, 0, 0});
            group.push_back({XCB_KEY_RELEASE, key->keycode, 0, 0});
            if (key->shifted) group.push_back({XCB_KEY_RELEASE, shift_keycode_, 0, 0});
            batch.insert(batch.end(), group.begin() + std::ptrdiff_t(skip), group.end());
            skip = 0;
        }
        flush();
        return sent;
    }

private:
    struct Spare {
        std::uint8_t keycode = 0;
        std::uint32_t keysym = 0;  // 0: unbound
        std::chrono::steady_clock::time_point last_use{};
    };
    struct KeyOnMap {
        std::uint8_t keycode = 0;
        bool shifted = false;
    };
    static constexpr auto rebind_grace = std::chrono::milliseconds(100);
    static constexpr xcb_keysym_t keysym_shift_l = 0xffe1;

    explicit XTestConnection(xcb_connection_t* c) : c_(c) {}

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

    // A send that stopped before its inputs went out.
    Sent stopped(std::size_t confirmed, Error error) const {
        return {confirmed, std::move(error), xcb_connection_has_error(c_) != 0};
    }

    // The server's keyboard map, read anew for each text since the user may
    // switch layouts; the first read also finds the spare keycodes, which
    // carry no keysym at all and belong to no key.
    Result<void> read_keyboard_map() {
        const auto count = static_cast<std::uint8_t>(max_keycode_ - min_keycode_ + 1);
        auto* reply = xcb_get_keyboard_mapping_reply(c_, xcb_get_keyboard_mapping(c_, min_keycode_, count), nullptr);
        if (!reply) return fail("klavye haritası okunamadı");
        per_keycode_ = reply->keysyms_per_keycode;
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
        keyboard_map_.assign(syms, syms + std::size_t{count} * per_keycode_);
        std::free(reply);
        if (!spares_read_) {
            spares_read_ = true;
            for (unsigned i = 0; i < count; ++i) {
                const auto first = keyboard_map_.begin() + std::ptrdiff_t(i * per_keycode_);
                if (std::all_of(first, first + per_keycode_, [](xcb_keysym_t s) { return s == 0; })) {
                    spares_.push_back({static_cast<std::uint8_t>(min_keycode_ + i), 0, {}});
                }
            }
        }
        shift_keycode_ = 0;
        if (auto shift = find_column(keysym_shift_l, 0)) shift_keycode_ = *shift;
        return {};
    }

    std::optional<std::uint8_t> find_column(xcb_keysym_t keysym, unsigned column) const {
        if (column >= per_keycode_) return std::nullopt;
        for (std::size_t at = column; at < keyboard_map_.size(); at += per_keycode_) {
            if (keyboard_map_[at] == keysym) return static_cast<std::uint8_t>(min_keycode_ + at / per_keycode_);
        }
        return std::nullopt;
    }

    std::optional<KeyOnMap> find_on_keyboard(std::uint32_t keysym) const {
        if (auto plain = find_column(keysym, 0)) return KeyOnMap{*plain, false};
        if (shift_keycode_ != 0) {
            if (auto shifted = find_column(keysym, 1)) return KeyOnMap{*shifted, true};
        }
        return std::nullopt;
    }

    Result<void> bind(Spare& spare, std::uint32_t keysym) {
        const xcb_void_cookie_t cookie = map_keycode(spare.keycode, keysym);
        spare.keysym = keysym;
        const std::size_t at = static_cast<std::size_t>(spare.keycode - min_keycode_) * per_keycode_;
        std::fill_n(keyboard_map_.begin() + std::ptrdiff_t(at), per_keycode_, xcb_keysym_t{0});
        keyboard_map_[at] = keysym;
        return check({&cookie, 1});
    }

    xcb_void_cookie_t map_keycode(std::uint8_t keycode, std::uint32_t keysym) {
        // The same keysym in both columns, so that it types as it is with or
        // without Shift (a lone letter keysym would be case-folded).
        std::vector<xcb_keysym_t> syms(std::max<unsigned>(per_keycode_, 2), 0);
        if (keysym != 0) syms[0] = syms[1] = keysym;
        return xcb_change_keyboard_mapping_checked(c_, 1, keycode, static_cast<std::uint8_t>(syms.size()), syms.data());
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
    std::size_t queued_ = 0;
    std::size_t cut_after_ = 0;  // tests: the connection is cut once this many inputs were taken
    xcb_window_t root_ = XCB_NONE;
    std::uint8_t min_keycode_ = 8;
    std::uint8_t max_keycode_ = 255;
    std::uint8_t per_keycode_ = 2;
    std::vector<xcb_keysym_t> keyboard_map_;
    bool spares_read_ = false;
    std::vector<Spare> spares_;
    std::uint8_t shift_keycode_ = 0;
};

XTestInjector::XTestInjector(Options options)
    : display_name_(std::move(options.display_name)), now_(std::move(options.now)), elevated_(is_process_elevated()) {
    if (auto opened = XTestConnection::open(display_name_, options.cut_connection_after)) {
        connection_ = std::move(*opened);
    }
    log::info(log_target, "XTest girişi hazır", {{"elevated", elevated_}});
}

XTestInjector::XTestInjector() : XTestInjector(Options{}) {}

XTestInjector::~XTestInjector() = default;

XTestInjector::Clock::time_point XTestInjector::now() const { return now_ ? now_() : Clock::now(); }

bool XTestInjector::send(const Attempt& attempt) {
    Sent sent{0, Error("X sunucusuna bağlanılamadı"), true};
    if (connection_) {
        sent = attempt(*connection_, 0);
        if (!sent.error) return true;
    }
    if (sent.connection_lost) {
        // The display went away under us: connect anew and send only what
        // the old connection had not delivered.
        connection_.reset();
        if (auto reopened = XTestConnection::open(display_name_)) {
            connection_ = std::move(*reopened);
            if (!attempt(*connection_, sent.confirmed).error) return true;
        }
    }
    ++failed_sends_;
    log::warn(log_target, "XTest girişi başarısız", {{"hata", sent.error->full_text()}});
    return false;
}

bool XTestInjector::send_inputs(std::span<const FakeInput> inputs) {
    if (inputs.empty()) return true;
    return send([inputs](XTestConnection& c, std::size_t delivered) {
        Sent sent = c.fake(inputs.subspan(delivered));
        sent.confirmed += delivered;
        return sent;
    });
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
    send([&keysyms](XTestConnection& c, std::size_t delivered) { return c.type(keysyms, delivered); });
}

void XTestInjector::release_all_inputs(const DisplayRect& display) {
    for (const std::uint8_t key : held_.take_keys()) inject_key(key, false);
    for (const std::uint8_t button : held_.take_buttons()) inject_button({button, false, 0.5f, 0.5f}, display);
}

void XTestInjector::send_ctrl_alt_del() {
    // X has no secure attention sequence; the Task Manager shortcut stands in.
    log::debug(log_target, "X'te güvenli dikkat dizisi yok; Görev Yöneticisi kısayoluna düşülüyor");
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
