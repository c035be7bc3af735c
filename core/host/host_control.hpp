// What the program's windows and tray drive of the running host side: its
// settings, the one-time password, the approvals waiting for the local user,
// the running sessions and the counters shown beside them.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "proto/perms.hpp"

namespace norvale::host {

class HostShared;

// An approval answer: the set the local user admits, or nothing (refused).
using ApprovalAnswer = std::optional<proto::SessionPerms>;

// A handle on the host side, cheap to copy; every copy drives the same host.
// Each function may be called from any thread (a window's, the tray's, a
// runtime task), takes at most one short lock and never waits for the
// network; none fails: what cannot be done is dropped or told as an event.
class HostControl {
public:
    explicit HostControl(std::shared_ptr<HostShared> shared);

    // A copy of the settings as the host uses them.
    config::Config settings() const;
    // Saves and publishes `settings`; the host goes on with them even when
    // they cannot be written, and the user is then told with `Info`
    // "Ayarlar kaydedilemedi: {}" (translated).
    void save_settings(config::Config settings) const;
    // The same, but a failure to write comes back to the caller, who tells
    // the user (only the log hears of it here).
    [[nodiscard]] Result<void> save_settings_checked(config::Config settings) const;
    // Saves `settings` and makes them the record every later read gets,
    // without waking the host: for what it does not act on (the saved
    // devices). The failure to write comes back as above.
    [[nodiscard]] Result<void> store_settings_quietly(config::Config settings) const;

    std::string one_time_password() const;
    // Draws a new one-time password, which handshakes from now on use;
    // running sessions are not affected. Returns the new password.
    std::string renew_one_time_password() const;

    // Answers the approval request the `ApprovalRequest` event announced;
    // an id that no longer waits (answered, timed out, closed) changes nothing.
    void answer_approval(std::uint64_t request_id, ApprovalAnswer answer) const;
    // Yes admits the proposed set unchanged, no refuses.
    void answer_approval_yes_no(std::uint64_t request_id, bool yes) const;

    // Replaces the permissions of a running session (viewing stays on), or
    // turns this computer's microphone towards its viewer on or off. An
    // unknown or ended session id is ignored.
    void set_session_perms(std::uint64_t session_id, proto::SessionPerms perms) const;
    void set_session_microphone(std::uint64_t session_id, bool on) const;
    // Closes a running session's connection ("Host bağlantıyı sonlandırdı");
    // its `SessionEnded` event follows once it has ended. An unknown id does
    // nothing.
    void end_session(std::uint64_t session_id) const;
    void end_all_sessions() const;

    // The sessions running now.
    std::uint32_t active_sessions() const;
    // The UDP port the direct listener is bound to, 0 while none is.
    std::uint32_t direct_port() const;
    // Whether the direct listener's last opening has ended (bound, or given
    // up after its waits and fall-backs): until then a port of 0 is "not
    // yet", not "could not be opened".
    bool direct_port_settled() const;

private:
    friend const std::shared_ptr<HostShared>& wiring_of(const HostControl& control);
    std::shared_ptr<HostShared> shared_;
};

}  // namespace norvale::host
