// The X11 injector: the viewer's input through the XTEST extension, keys by
// evdev code, text through spare keycodes bound to each character's keysym.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "base/error.hpp"
#include "core/platform/input.hpp"
#include "core/platform/linux/input/input_rules.hpp"

namespace norvale::platform {

class XTestConnection;

class XTestInjector final : public PlatformInput {
public:
    using Clock = NoticeThrottle::Clock;
    struct Options {
        std::string display_name;                // empty: $DISPLAY
        std::function<Clock::time_point()> now;  // empty: the steady clock
        // Tests: the first connection's socket is shut down once the server
        // has taken this many inputs, as if the server had dropped it; 0: never.
        std::size_t cut_connection_after = 0;
    };

    XTestInjector();
    explicit XTestInjector(Options options);
    ~XTestInjector() override;

    void inject_event(const InputEvent& event, const DisplayRect& display) override;
    void release_all_inputs(const DisplayRect& display) override;
    void send_ctrl_alt_del() override;
    Result<void> lock_workstation() override;
    std::optional<std::string> take_input_notice() override;

    // One key press or release by protocol key code; unknown codes send nothing.
    void inject_key(std::uint8_t key, bool down);
    const HeldInputs& held() const { return held_; }

    // One synthetic X input event.
    struct FakeInput {
        std::uint8_t type = 0;  // an X event type: key, button or motion
        std::uint8_t detail = 0;
        std::int16_t x = 0;
        std::int16_t y = 0;
    };

    // How far one send got.
    struct Sent {
        std::size_t confirmed = 0;  // inputs the server has taken, from the send's start
        std::optional<Error> error;
        bool connection_lost = false;  // the rest may go out on a new connection
    };

private:
    // One send on a connection, leaving out the inputs already delivered.
    using Attempt = std::function<Sent(XTestConnection&, std::size_t delivered)>;
    // Runs one send on the display; when the connection is lost, connects anew
    // once and sends only what had not arrived. A send that fails for good is
    // counted and logged.
    bool send(const Attempt& attempt);
    bool send_inputs(std::span<const FakeInput> inputs);
    void inject_button(const Button& button, const DisplayRect& display);
    void inject_scroll(const Scroll& scroll);
    void inject_text(const std::string& text);
    void diagnose_blocked_input();
    Clock::time_point now() const;

    std::string display_name_;
    std::function<Clock::time_point()> now_;
    std::unique_ptr<XTestConnection> connection_;
    HeldInputs held_;
    std::optional<std::string> pending_notice_;
    NoticeThrottle throttle_;
    ScrollRemainder scroll_remainder_;
    NotchRemainder notch_remainder_;
    bool elevated_;
    std::uint32_t failed_sends_ = 0;
};

}  // namespace norvale::platform
