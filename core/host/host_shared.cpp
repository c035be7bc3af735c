#include "core/host/host_shared.hpp"

#include <utility>

#include "base/log.hpp"
#include "base/thread.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/host/descriptors.hpp"
#include "core/net/host_cert.hpp"
#include "core/net/transport.hpp"
#include "core/platform/display.hpp"
#include "rt/task.hpp"

namespace norvale::host {
namespace {

constexpr std::string_view log_target = "norvale_core::host";
constexpr proto::SessionPerms every_perm{true, true, true, true, true, true, true, true};

// The receive windows of a viewer's connection until it is admitted: room for
// the handshake's messages, so that a viewer that has proved nothing can make
// the host hold no more than these. host_session raises them to the
// program's values once it admits the viewer.
quic::TransportSettings unadmitted_transport() {
    quic::TransportSettings transport = net::transport_config();
    transport.stream_receive_window = 64 * 1024;
    transport.connection_receive_window = 256 * 1024;
    transport.datagram_receive_buffer = 64 * 1024;
    return transport;
}

}  // namespace

HostShared::HostShared(std::shared_ptr<const quic::ServerConfig> server_config, HostEventSender events,
                       std::shared_ptr<config::ConfigPublisher> settings, HostParts parts)
    : server_config_(std::move(server_config)),
      events_(std::move(events)),
      settings_(std::move(settings)),
      parts_(std::move(parts)),
      one_time_password_(config::random_password()),
      handshake_shares_(parts_.handshakes) {}

void HostShared::save_and_publish_config(config::Config config) const {
    auto saved = config::save_and_publish_config(*settings_, std::move(config));
    if (saved) return;
    const std::string reason = saved.error().full_text();
    log::warn(log_target, "ayarlar kaydedilemedi", {{"error", reason}});
    send_event(host_event::Info{dil::bicimle(dil::cevir("Ayarlar kaydedilemedi: {}"), {reason})});
}

std::string HostShared::one_time_password() const {
    std::shared_lock lock(password_lock_);
    return one_time_password_;
}

std::string HostShared::renew_one_time_password() {
    std::string fresh = config::random_password();
    std::unique_lock lock(password_lock_);
    one_time_password_ = fresh;
    return fresh;
}

std::string HostShared::password_key() const {
    std::string permanent = settings_->current().permanent_password_key;
    if (!permanent.empty()) return permanent;
    return config::password_key(one_time_password());
}

void HostShared::add_pending_request(std::uint64_t request_id, rt::oneshot::Sender<ApprovalAnswer> reply) {
    std::optional<rt::oneshot::Sender<ApprovalAnswer>> replaced;
    std::lock_guard lock(pending_lock_);
    auto [entry, inserted] = pending_approvals_.try_emplace(request_id, std::move(reply));
    if (!inserted) {
        replaced.emplace(std::exchange(entry->second, std::move(reply)));
    }
}

void HostShared::remove_pending_request(std::uint64_t request_id) {
    std::lock_guard lock(pending_lock_);
    pending_approvals_.erase(request_id);
}

void HostShared::answer_pending_request(std::uint64_t request_id, ApprovalAnswer answer) {
    std::lock_guard lock(pending_lock_);
    auto entry = pending_approvals_.find(request_id);
    if (entry == pending_approvals_.end()) return;
    auto reply = std::move(entry->second);
    pending_approvals_.erase(entry);
    (void)reply.send(answer);
}

void HostShared::answer_pending_request_yes_no(std::uint64_t request_id, bool yes) {
    answer_pending_request(request_id, yes ? ApprovalAnswer(every_perm) : std::nullopt);
}

void HostShared::register_session(std::uint64_t session_id, RunningSession session) {
    std::lock_guard lock(sessions_lock_);
    sessions_.insert_or_assign(session_id, std::move(session));
}

std::optional<RunningSession> HostShared::unregister_session(std::uint64_t session_id) {
    std::lock_guard lock(sessions_lock_);
    auto entry = sessions_.find(session_id);
    if (entry == sessions_.end()) return std::nullopt;
    std::optional<RunningSession> removed(std::move(entry->second));
    sessions_.erase(entry);
    return removed;
}

namespace {
constexpr std::uint64_t disconnect_code = 1;
constexpr std::string_view disconnect_reason = "Host bağlantıyı sonlandırdı";
}  // namespace

void HostShared::disconnect_viewer(std::uint64_t session_id) const {
    std::lock_guard lock(sessions_lock_);
    auto entry = sessions_.find(session_id);
    if (entry == sessions_.end()) return;
    quic::Connection connection = entry->second.connection;
    connection.close(disconnect_code, disconnect_reason);
}

void HostShared::disconnect_all_viewers() const {
    std::lock_guard lock(sessions_lock_);
    for (const auto& [id, session] : sessions_) {
        quic::Connection connection = session.connection;
        connection.close(disconnect_code, disconnect_reason);
    }
}

template <class Command>
void HostShared::send_session_command(std::uint64_t session_id, Command command) const {
    std::lock_guard lock(sessions_lock_);
    auto entry = sessions_.find(session_id);
    if (entry != sessions_.end()) (void)entry->second.commands.send(std::move(command));
}

void HostShared::send_session_perms(std::uint64_t session_id, proto::SessionPerms perms) const {
    send_session_command(session_id, session_command::SetPermissions{perms});
}

void HostShared::send_session_flag(std::uint64_t session_id, bool on) const {
    send_session_command(session_id, session_command::Microphone{on});
}

std::optional<HandshakeSlot> HostShared::try_begin_handshake(const HandshakeSource& source) {
    if (!descriptors_to_spare()) return std::nullopt;
    return handshake_shares_.try_begin(source);
}

Result<HostHandle> start_host(rt::Executor executor, std::shared_ptr<config::ConfigPublisher> settings,
                              HostParts parts) {
    if (!parts.service || !parts.run_session) fatal("start_host: hizmet ya da oturum çalıştırıcısı verilmedi");
    // A host that crashed while a viewer had changed the resolution left its mode record behind.
    platform::restore_leftover_display_modes();
    auto certificate = net::load_or_create_host_cert();
    if (!certificate) return fail(certificate.error());
    auto server = net::server_crypto_config(certificate->certificate_der, certificate->key_der, session_alpn,
                                            unadmitted_transport());
    if (!server) return fail(server.error());
    auto [events, receiver] = rt::mpsc::unbounded<HostEvent>();
    auto shared =
        std::make_shared<HostShared>(std::move(*server), std::move(events), std::move(settings), std::move(parts));
    auto service = shared->service()(shared);
    (void)rt::spawn(executor, std::move(service));  // runs for the life of the process
    return HostHandle{HostControl(std::move(shared)), std::move(receiver)};
}

}  // namespace norvale::host
