#include "core/host/host_control.hpp"

#include <utility>

#include "base/log.hpp"
#include "core/config/settings_file.hpp"
#include "core/host/host_shared.hpp"

namespace norvale::host {

HostControl::HostControl(std::shared_ptr<HostShared> shared) : shared_(std::move(shared)) {}

config::Config HostControl::settings() const { return shared_->current_config(); }

void HostControl::save_settings(config::Config settings) const {
    shared_->save_and_publish_config(std::move(settings));
}

namespace {

Result<void> logged(Result<void> saved) {
    if (!saved) log::warn("norvale_core::host", "ayarlar kaydedilemedi", {{"error", saved.error().full_text()}});
    return saved;
}

}  // namespace

Result<void> HostControl::save_settings_checked(config::Config settings) const {
    return logged(config::save_and_publish_config(shared_->settings(), std::move(settings)));
}

Result<void> HostControl::store_settings_quietly(config::Config settings) const {
    return logged(config::save_and_store_config(shared_->settings(), std::move(settings)));
}

std::string HostControl::one_time_password() const { return shared_->one_time_password(); }

std::string HostControl::renew_one_time_password() const { return shared_->renew_one_time_password(); }

void HostControl::answer_approval(std::uint64_t request_id, ApprovalAnswer answer) const {
    shared_->answer_pending_request(request_id, answer);
}

void HostControl::answer_approval_yes_no(std::uint64_t request_id, bool yes) const {
    shared_->answer_pending_request_yes_no(request_id, yes);
}

void HostControl::set_session_perms(std::uint64_t session_id, proto::SessionPerms perms) const {
    shared_->send_session_perms(session_id, perms);
}

void HostControl::set_session_microphone(std::uint64_t session_id, bool on) const {
    shared_->send_session_flag(session_id, on);
}

void HostControl::end_session(std::uint64_t session_id) const { shared_->disconnect_viewer(session_id); }

void HostControl::end_all_sessions() const { shared_->disconnect_all_viewers(); }

std::uint32_t HostControl::active_sessions() const { return shared_->active_sessions().load(); }

std::uint32_t HostControl::direct_port() const { return shared_->bound_direct_port(); }
bool HostControl::direct_port_settled() const { return shared_->direct_bind_settled(); }

const std::shared_ptr<HostShared>& wiring_of(const HostControl& control) { return control.shared_; }

}  // namespace norvale::host
