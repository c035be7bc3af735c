// The host side's internal wiring: the state every host task shares, with the
// handshake slots, the session registry and the parts it was started with.
// Windows and the tray reach it only through HostControl (host_control.hpp).
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/handshake_shares.hpp"
#include "core/host/host_event.hpp"
#include "core/host/host_start.hpp"
#include "core/host/listener_rules.hpp"
#include "core/host/registration.hpp"
#include "core/net/auth.hpp"
#include "core/net/session_auth.hpp"
#include "core/platform/keep_awake.hpp"
#include "proto/perms.hpp"
#include "quic/connection.hpp"
#include "quic/settings.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"
#include "rt/oneshot.hpp"

namespace norvale::host {

class HostShared;
class SupportRoad;
class SessionServices;

// The application protocol of session connections.
inline constexpr std::string_view session_alpn = "quendal-session/1";

// The permissions of one running session, read by its tasks and replaced by
// the window's commands. Viewing stays on whatever is stored.
class SharedPerms {
public:
    explicit SharedPerms(proto::SessionPerms perms) : perms_(with_view(perms)) {}

    proto::SessionPerms get() const {
        std::shared_lock lock(mutex_);
        return perms_;
    }
    void set(proto::SessionPerms perms) {
        std::unique_lock lock(mutex_);
        perms_ = with_view(perms);
    }

private:
    static proto::SessionPerms with_view(proto::SessionPerms perms) {
        perms.view = true;
        return perms;
    }
    mutable std::shared_mutex mutex_;
    proto::SessionPerms perms_;
};

// A command from the window into one running session.
namespace session_command {
struct SetPermissions {
    proto::SessionPerms perms;
};
// Starts (true) or stops sending this computer's microphone to the viewer.
struct Microphone {
    bool on = false;
};
}  // namespace session_command
using SessionCommand = std::variant<session_command::SetPermissions, session_command::Microphone>;
using SessionCommandSender = rt::mpsc::UnboundedSender<SessionCommand>;

// What the registry keeps of a running session for the window to reach it.
struct RunningSession {
    quic::Connection connection;
    SessionCommandSender commands;
    std::shared_ptr<SharedPerms> perms;
    platform::KeepAwake awake;  // the session's share of keeping the computer awake
};

// One per process, shared by reference counting between every host task and
// the program's HostControl. Every operation takes at most one lock, for a short moment, and
// none waits for the network.
class HostShared {
public:
    HostShared(std::shared_ptr<const quic::ServerConfig> server_config, HostEventSender events,
               std::shared_ptr<config::ConfigPublisher> settings, HostParts parts);

    // The session endpoints' TLS and transport configuration.
    const std::shared_ptr<const quic::ServerConfig>& server_config() const { return server_config_; }
    // Dropped silently when the window's receiver is gone.
    void send_event(HostEvent event) const { (void)events_.send(std::move(event)); }
    const HostEventSender& events() const { return events_; }

    // The settings and their change signal, shared with the windows.
    config::ConfigPublisher& settings() const { return *settings_; }
    // The host's data directory: its settings, certificate, known devices and
    // session log, which no viewer may browse.
    const config::DataDir& home() const { return settings_->home(); }
    // A copy of the settings as the host uses them.
    config::Config current_config() const { return settings_->current(); }
    // Saves and publishes `config`. The host goes on with the new settings
    // even when they cannot be written; the user is then told with `Info`
    // "Ayarlar kaydedilemedi: {}" (translated), besides the warning in the log.
    void save_and_publish_config(config::Config config) const;

    std::string one_time_password() const;
    // Draws a new one, which handshakes from now on use; running sessions
    // are not affected.
    std::string renew_one_time_password();
    // The key a viewer's password is proved against: the permanent
    // password's when one is set, else the one-time password's.
    std::string password_key() const;

    // The approval requests that wait for the local user. An id already
    // present is replaced (its waiter sees the slot closed).
    void add_pending_request(std::uint64_t request_id, rt::oneshot::Sender<ApprovalAnswer> reply);
    void remove_pending_request(std::uint64_t request_id);
    // Wakes the waiting handshake with `answer`; an id that is not waiting
    // (unknown, answered or timed out) changes nothing.
    void answer_pending_request(std::uint64_t request_id, ApprovalAnswer answer);
    // Yes admits the proposed set unchanged, no refuses.
    void answer_pending_request_yes_no(std::uint64_t request_id, bool yes);

    // The registry of running sessions. Registering an id already present
    // replaces its entry; unregistering tells whether the id was there.
    void register_session(std::uint64_t session_id, RunningSession session);
    // The removed entry, or none when `session_id` was not registered. Its
    // keep-awake share may block when dropped: drop it on the blocking pool.
    std::optional<RunningSession> unregister_session(std::uint64_t session_id);
    // Closes the session's connection with code 1 and "Host bağlantıyı
    // sonlandırdı"; the entry stays until the session's own end removes it.
    // An unknown id does nothing.
    void disconnect_viewer(std::uint64_t session_id) const;
    void disconnect_all_viewers() const;
    // Hands the command to the session's command task, under the registry
    // lock so that it cannot reach a removed session; dropped when the task is
    // gone or the id unknown.
    void send_session_perms(std::uint64_t session_id, proto::SessionPerms perms) const;
    void send_session_flag(std::uint64_t session_id, bool on) const;

    // The failed password confirmations of every viewer, for the lockout.
    const std::shared_ptr<net::AuthFailures>& failed_passwords() const { return failed_passwords_; }

    // Registered sessions; the registration raises it, the session's end
    // lowers it.
    std::atomic<std::uint32_t>& active_sessions() { return active_sessions_; }

    // The UDP port of the direct listener, 0 while none is bound; written by
    // the service loop alone, read from any thread.
    void set_bound_direct_port(std::uint32_t port) { bound_direct_port_.store(port, std::memory_order_release); }
    std::uint32_t bound_direct_port() const { return bound_direct_port_.load(std::memory_order_acquire); }
    bool direct_listening() const { return bound_direct_port() != 0; }
    // Whether the direct listener's last opening has ended, bound or given
    // up; false from the start and while the listener is closed or reopened,
    // when a port of 0 means "not yet" rather than "could not". Written by
    // the service loop alone.
    void set_direct_bind_settled(bool settled) { direct_bind_settled_.store(settled, std::memory_order_release); }
    bool direct_bind_settled() const { return direct_bind_settled_.load(std::memory_order_acquire); }

    // A place for one more unauthenticated handshake of `source`, or nothing
    // when the limits are reached or too few descriptors are left.
    std::optional<HandshakeSlot> try_begin_handshake(const HandshakeSource& source);
    // The connections that came for announced viewers, which the handshake
    // charges to their viewer instead of their address.
    AnnouncedConnections& announced_connections() { return announced_connections_; }
    const AnnouncedConnections& announced_connections() const { return announced_connections_; }

    const HostTimings& timings() const { return parts_.timings; }
    const std::shared_ptr<const SupportRoad>& support_road() const { return parts_.support; }
    const SessionRunner& session_runner() const { return parts_.run_session; }
    const std::shared_ptr<const SessionServices>& session_services() const { return parts_.services; }
    const HostService& service() const { return parts_.service; }
    const RegistrationTask& registration() const { return parts_.registration; }
    const platform::KeepAwakeOwner& keep_awake() const { return parts_.keep_awake; }

private:
    template <class Command>
    void send_session_command(std::uint64_t session_id, Command command) const;

    const std::shared_ptr<const quic::ServerConfig> server_config_;
    const HostEventSender events_;
    const std::shared_ptr<config::ConfigPublisher> settings_;
    const HostParts parts_;

    mutable std::shared_mutex password_lock_;
    std::string one_time_password_;

    std::mutex pending_lock_;
    std::map<std::uint64_t, rt::oneshot::Sender<ApprovalAnswer>> pending_approvals_;

    mutable std::mutex sessions_lock_;
    std::map<std::uint64_t, RunningSession> sessions_;

    const std::shared_ptr<net::AuthFailures> failed_passwords_ = std::make_shared<net::AuthFailures>();
    std::atomic<std::uint32_t> active_sessions_{0};
    std::atomic<std::uint32_t> bound_direct_port_{0};
    std::atomic<bool> direct_bind_settled_{false};
    HandshakeShares handshake_shares_;
    AnnouncedConnections announced_connections_;
};
// The wiring behind a HostControl, for the host's own tasks and its tests.
const std::shared_ptr<HostShared>& wiring_of(const HostControl& control);

}  // namespace norvale::host
