// This device's page: whether others can reach this computer, its ID and
// password to connect with, the local addresses, and the warnings about the
// server and the direct port. The rules are plain functions of what the
// frame read, so the page's decisions are tested without a window.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <boost/asio/ip/address_v4.hpp>

#include "app/kit/widgets.hpp"
#include "app/main_ui/service_card.hpp"
#include "app/main_ui/state.hpp"
#include "core/config/config.hpp"

namespace norvale::main_ui {

struct MainUi;

// Whether others can reach this computer now.
enum class Sharing : std::uint8_t { off, connecting, ready };
Sharing sharing_state(bool accept_incoming, bool online);

// The server cannot be reached: told only after 8 s from the start (a clock
// that went back counts as none), while sharing with a server configured.
inline constexpr std::chrono::seconds server_notice_delay{8};
bool server_notice_due(bool accept_incoming, std::string_view server, bool online, Clock::duration since_start);

// What the direct listener's port asks the user to know, judged on the
// settings as they were before this frame: none open (told only once the
// host's opening has `settled`, not while it starts or reopens), another
// than the chosen one, or nothing to say.
enum class PortWarning : std::uint8_t { none, not_open, other_port };
PortWarning port_warning(const config::Config& settings, std::uint32_t bound_port, bool settled);

// The local-network line's address list: the candidate addresses (no
// loopback, no link-local) joined by ", ", each alone on the default port
// and as "address:port" on another; none without a listener or an address.
inline constexpr std::uint16_t default_direct_port = 24318;
std::optional<std::string> lan_addresses(std::span<const boost::asio::ip::address_v4> addresses, std::uint32_t port);

void this_device_panel(kit::Ui& ui, MainUi& state);

// What the page keeps between frames: the direct port as the field shows
// it while the user edits it, and whether it is being typed into (only a
// typed port is taken, when the field lets go; a drag is not), and the
// service as last read.
struct ThisDeviceInputs {
    std::optional<int> port{};
    bool port_typed = false;
    std::array<char, 257> new_password{};  // the permanent password being typed
    ServiceWatch service{};
};

// A permanent password is taken with at least 8 characters (code points)
// once the blanks around it are trimmed.
inline constexpr std::size_t permanent_password_min = 8;
bool permanent_password_acceptable(std::string_view typed);

// Makes `settings` the live settings: saved, handed to the host side and
// copied over the settings page's draft (its unsaved edits go).
void apply_settings(MainUi& state, config::Config settings);

}  // namespace norvale::main_ui
