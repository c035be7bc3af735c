#include "server/rendezvous.hpp"

#include <sodium.h>

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "core/net/candidates.hpp"
#include "core/net/socket.hpp"

namespace norvale::server {
namespace {

namespace cm = proto::client_msg;
namespace sm = proto::server_msg;

constexpr std::string_view log_target = "server::rendezvous";
constexpr std::uint8_t host_side = 0;
constexpr std::uint8_t viewer_side = 1;
// An introduction outlives the relay registration and the wait for the
// peer's candidates on both sides.
constexpr auto introduction_lifetime = std::chrono::seconds(60);
// The most device IDs one OnlineQuery is answered for.
constexpr std::size_t max_online_query = 1000;
// The most bytes of a refused device ID written to the log: a valid one has
// nine.
constexpr std::size_t max_logged_id = 32;

constexpr std::string_view no_sign_in_text = "bu sunucu kurumsal oturum açmayı desteklemiyor";
constexpr std::string_view no_document_text = "bu sunucu destek belgesi vermiyor";
constexpr std::string_view no_defter_text = "bu sunucu paylaşılan adres defterini desteklemiyor";
constexpr std::string_view first_message_text = "önce Register ya da Connect gönderilmeli";

std::string joined(std::string_view text, std::string_view detail) {
    return std::string(text) + ": " + std::string(detail);
}

// A peer's text as far as it is passed on.
std::string cut(std::string_view text, std::size_t max_bytes) {
    return std::string(text::utf8_prefix(text, max_bytes));
}

sm::SignedIn sign_in_refused() {
    sm::SignedIn refused;
    refused.mesaj = no_sign_in_text;
    return refused;
}

}  // namespace

net::ServerSockets own_sockets(const RendezvousOptions& options) {
    net::ServerSockets own{{boost::asio::ip::address_v4::loopback()}, {options.quic_port, options.relay_port}};
    for (const auto& address : net::interface_addresses()) own.addresses.emplace_back(address);
    return own;
}

Rendezvous::Rendezvous(RendezvousOptions options, RelayTable& relay)
    : options_(std::move(options)),
      own_(own_sockets(options_)),
      relay_(relay),
      registry_(options_.limits),
      introductions_(introduction_lifetime, options_.limits.introductions_per_target,
                     options_.limits.introductions_per_address),
      connects_(options_.limits.introductions_per_second),
      lookups_(options_.limits.online_ids_per_second) {}

bool Rendezvous::key_accepted(const std::optional<std::string>& given) const {
    if (!options_.server_key) return true;
    return given && given->size() == options_.server_key->size() &&
           sodium_memcmp(given->data(), options_.server_key->data(), given->size()) == 0;
}

std::optional<proto::SocketAddress> Rendezvous::seen(std::uint64_t session, std::uint8_t side_index) const {
    const auto address = relay_.seen(session, side_index);
    if (!address) return std::nullopt;
    return net::to_socket_address(*address);
}

// The candidates worth passing on, with a line when some were dropped.
std::vector<proto::SocketAddress> Rendezvous::passed_on(const cm::Candidates& candidates,
                                                        const boost::asio::ip::address& sender) const {
    auto kept = net::filter_candidates(candidates.addresses, {sender, own_});
    if (kept.size() != candidates.addresses.size()) {
        log::debug(log_target, "adaylar süzüldü",
                   {{"session", candidates.session}, {"given", candidates.addresses.size()}, {"kept", kept.size()}});
    }
    return kept;
}

Rendezvous::Registering Rendezvous::register_host(const cm::Register& request, const boost::asio::ip::address& source,
                                                  Mailbox mailbox, Clock::time_point now) {
    if (!key_accepted(request.server_key)) {
        log::warn(log_target, "kayıt reddedildi: sunucu anahtarı", {{"source", source.to_string()}});
        return {{sm::ServerError{std::string(server_key_text)}}, std::nullopt};
    }
    const std::lock_guard lock(mutex_);
    auto admitted = registry_.admit(request.device_id, source, std::move(mailbox), now);
    if (!admitted) {
        log::warn(log_target, "kayıt reddedildi",
                  {{"id", cut(request.device_id, max_logged_id)},
                   {"source", source.to_string()},
                   {"reason", admitted.error().text()}});
        return {{sm::ServerError{admitted.error().text()}}, std::nullopt};
    }
    log::info(log_target, "cihaz kaydoldu", {{"id", request.device_id}, {"source", source.to_string()}});
    Registering registering{{sm::Registered{"kayıt tamam"}}, HostIdentity{request.device_id, *admitted}};
    if (options_.support_key) registering.replies.emplace_back(*options_.support_key);
    return registering;
}

void Rendezvous::from_host(const HostIdentity& host, const proto::ClientMsg& message, Clock::time_point now) {
    const std::lock_guard lock(mutex_);
    std::visit(
        Overloaded{
            [&](const cm::KeepAlive&) { registry_.keep_alive(host.device_id, host.generation, now); },
            [&](const cm::Candidates& candidates) {
                auto* introduction = introductions_.find(candidates.session);
                if (introduction == nullptr || introduction->host_id != host.device_id ||
                    introduction->host_generation != host.generation || !introduction->take_candidate_list(host_side)) {
                    return;
                }
                introduction->viewer.send(sm::PeerCandidates{candidates.session, seen(candidates.session, host_side),
                                                             passed_on(candidates, introduction->host_address)});
            },
            [&](const cm::IncomingFailed& failed) {
                auto* introduction = introductions_.find(failed.session);
                if (introduction == nullptr || introduction->host_id != host.device_id) return;
                const std::string error = cut(failed.error, max_failure_text);
                log::info(log_target, "cihaz gelen bağlantıyı hazırlayamadı",
                          {{"id", host.device_id}, {"session", failed.session}, {"error", error}});
                introduction->viewer.send(sm::ConnectFailed{joined(host_failed_text, error)});
                introductions_.close(failed.session);
            },
            [](const auto&) {},
        },
        message);
}

void Rendezvous::host_gone(const HostIdentity& host) {
    const std::lock_guard lock(mutex_);
    registry_.remove(host.device_id, host.generation);
}

Rendezvous::Connecting Rendezvous::connect(const cm::Connect& request, const boost::asio::ip::address& source,
                                           Mailbox mailbox, Clock::time_point now) {
    if (!key_accepted(request.server_key)) return {sm::ConnectFailed{std::string(server_key_text)}, std::nullopt};
    const std::lock_guard lock(mutex_);
    if (!connects_.admit(source, now)) {
        log::warn(log_target, "bağlantı isteği sınırı aşıldı", {{"source", source.to_string()}});
        return {sm::ConnectFailed{std::string(too_many_connects_text)}, std::nullopt};
    }
    // Only an ID is named back, never whatever else was sent in its place.
    if (!canonical_device_id(request.target)) return {sm::ConnectFailed{std::string(bad_id_text)}, std::nullopt};
    const Registration* host = registry_.find(request.target);
    if (host == nullptr) return {sm::ConnectFailed{joined(offline_text, request.target)}, std::nullopt};
    const auto opened =
        introductions_.open({request.target, host->generation, host->source, source, std::move(mailbox), now});
    if (!opened) {
        log::warn(log_target, "tanıştırma reddedildi",
                  {{"id", request.target}, {"source", source.to_string()}, {"reason", opened.error().text()}});
        return {sm::ConnectFailed{opened.error().text()}, std::nullopt};
    }
    const std::uint64_t session = *opened;
    relay_.open(session, {host->source, source}, now);
    host->mailbox.send(sm::IncomingRequest{session, cut(request.viewer_name, max_viewer_name), options_.relay_port});
    log::info(log_target, "tanıştırma başladı", {{"id", request.target}, {"session", session}});
    return {sm::ConnectAccepted{session, options_.relay_port}, session};
}

void Rendezvous::from_viewer(std::uint64_t session, const proto::ClientMsg& message) {
    const auto* candidates = std::get_if<cm::Candidates>(&message);
    if (candidates == nullptr || candidates->session != session) return;
    const std::lock_guard lock(mutex_);
    auto* introduction = introductions_.find(session);
    if (introduction == nullptr) return;
    const Registration* host = registry_.find(introduction->host_id);
    if (host == nullptr || host->generation != introduction->host_generation) return;
    if (!introduction->take_candidate_list(viewer_side)) return;
    host->mailbox.send(
        sm::PeerCandidates{session, seen(session, viewer_side), passed_on(*candidates, introduction->viewer_address)});
}

void Rendezvous::viewer_gone(std::uint64_t session) {
    const std::lock_guard lock(mutex_);
    introductions_.close(session);
}

proto::ServerMsg Rendezvous::look_up(const cm::OnlineQuery& query, const boost::asio::ip::address& source,
                                     Clock::time_point now) {
    sm::OnlineList list;
    if (!key_accepted(query.server_key)) return list;
    const std::lock_guard lock(mutex_);
    // IDs past what one query may ask are not looked up (and so not listed),
    // and every one asked counts against the address's rate.
    const std::size_t asked =
        std::min({query.cihazlar.size(), max_online_query, std::size_t{options_.limits.online_ids_per_second}});
    if (!lookups_.admit(source, now, static_cast<unsigned>(asked))) {
        log::warn(log_target, "çevrimiçi sorgu sınırı aşıldı", {{"source", source.to_string()}});
        return sm::ServerError{std::string(too_many_lookups_text)};
    }
    for (std::size_t i = 0; i < asked; ++i) {
        if (registry_.find(query.cihazlar[i]) != nullptr) list.cevrimici.push_back(query.cihazlar[i]);
    }
    return list;
}

proto::ServerMsg Rendezvous::answer(const proto::ClientMsg& request, const boost::asio::ip::address& source,
                                    Clock::time_point now) {
    return std::visit(
        Overloaded{
            [](const cm::SignIn&) -> proto::ServerMsg { return sign_in_refused(); },
            [](const cm::SignInStart&) -> proto::ServerMsg { return sign_in_refused(); },
            [](const cm::DocumentRequest&) -> proto::ServerMsg {
                return sm::DocumentReply{std::nullopt, std::string(no_document_text)};
            },
            [](const cm::DefterPush&) -> proto::ServerMsg {
                sm::DefterSyncReply refused;
                refused.mesaj = no_defter_text;
                return refused;
            },
            [](const cm::SignOut&) -> proto::ServerMsg { return sm::ServerError{std::string(no_sign_in_text)}; },
            [](const cm::SpareRequest&) -> proto::ServerMsg { return sm::SpareReply{}; },
            [&](const cm::OnlineQuery& query) -> proto::ServerMsg { return look_up(query, source, now); },
            [](const auto&) -> proto::ServerMsg { return sm::ServerError{std::string(first_message_text)}; },
        },
        request);
}

std::vector<std::string> Rendezvous::expire(Clock::time_point now) {
    relay_.expire(now);
    const std::lock_guard lock(mutex_);
    introductions_.expire(now);
    return registry_.expire(now);
}

std::size_t Rendezvous::online() const {
    const std::lock_guard lock(mutex_);
    return registry_.online();
}

}  // namespace norvale::server
