#include "core/host/handshake_shares.hpp"

#include <algorithm>

namespace norvale::host {
namespace {

// Not the authentication's label (proto::labels::tls_exporter): the token
// may sit in memory for the life of the connection.
constexpr std::string_view token_label = "EXPORTER-norvale-handshake-source";

}  // namespace

bool may_begin_handshake(const HandshakeLimits& limits, const HandshakeSource& source, std::size_t running,
                         std::size_t held) {
    const std::size_t share =
        std::holds_alternative<AnnouncedViewer>(source) ? limits.per_announced_viewer : limits.per_address;
    return running < limits.total && held < share;
}

HandshakeSlot::~HandshakeSlot() {
    if (shares_ != nullptr) shares_->release(source_);
}

std::optional<HandshakeSlot> HandshakeShares::try_begin(const HandshakeSource& source) {
    std::lock_guard lock(lock_);
    if (!may_begin_handshake(limits_, source, running_, held_.of(source))) return std::nullopt;
    held_.add(source);
    ++running_;
    return HandshakeSlot(this, source);
}

void HandshakeShares::release(const HandshakeSource& source) {
    std::lock_guard lock(lock_);
    --running_;
    held_.remove(source);
}

quic::Task<Result<ConnectionToken>> connection_token(quic::Connection connection) {
    ConnectionToken token{};
    auto exported = co_await connection.export_keying_material(token_label, token.size());
    if (!exported || exported->size() != token.size()) co_return fail("bağlantı belirteci alınamadı");
    std::ranges::copy(*exported, token.begin());
    co_return token;
}

AnnouncedMark::~AnnouncedMark() {
    if (connections_ != nullptr) connections_->release(token_);
}

AnnouncedMark AnnouncedConnections::mark(ConnectionToken token, AnnouncedViewer viewer) {
    std::lock_guard lock(lock_);
    viewers_.insert_or_assign(token, viewer);
    return AnnouncedMark(this, token);
}

std::optional<AnnouncedViewer> AnnouncedConnections::find(const ConnectionToken& token) const {
    std::lock_guard lock(lock_);
    auto entry = viewers_.find(token);
    if (entry == viewers_.end()) return std::nullopt;
    return entry->second;
}

void AnnouncedConnections::release(const ConnectionToken& token) {
    std::lock_guard lock(lock_);
    viewers_.erase(token);
}

}  // namespace norvale::host
