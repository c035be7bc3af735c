#include "tests/support/scripted_host.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <mutex>
#include <span>
#include <string_view>
#include <utility>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/helpers.hpp"
#include "core/net/auth.hpp"
#include "core/net/host_cert.hpp"
#include "core/net/session_auth.hpp"
#include "core/net/spake2.hpp"
#include "core/net/transport.hpp"
#include "proto/frame.hpp"
#include "proto/labels.hpp"

namespace norvale::testing {

namespace detail {
struct VisitLog {
    template <class Change>
    void change(std::size_t index, Change change) {
        std::lock_guard lock(mutex);
        if (visits.size() <= index) visits.resize(index + 1);
        change(visits[index]);
    }
    std::vector<ViewerVisit> copy() {
        std::lock_guard lock(mutex);
        return visits;
    }

    std::mutex mutex;
    std::vector<ViewerVisit> visits;
};
}  // namespace detail

namespace {

using detail::VisitLog;

constexpr std::string_view session_alpn = "quendal-session/1";

std::span<const std::uint8_t> as_bytes(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// `right` is the host's tag; `wrong` the viewer's own, which a host that
// merely echoes the exchange could send.
std::optional<proto::Bytes> host_confirmation(HostConfirmation confirmation, const std::optional<net::SpakeKey>& key,
                                              std::span<const std::uint8_t> exporter) {
    if (confirmation == HostConfirmation::absent) return std::nullopt;
    if (!key) return confirmation == HostConfirmation::wrong ? std::optional(proto::Bytes(32, 0)) : std::nullopt;
    const auto label = confirmation == HostConfirmation::right ? proto::labels::host_role : proto::labels::viewer_role;
    const net::AuthTag tag = net::auth_confirm_tag(*key, as_bytes(label), exporter);
    return proto::Bytes(tag.begin(), tag.end());
}

proto::host_msg::Accepted accepted(std::optional<proto::Bytes> confirmation) {
    return {
        .host_confirm = std::move(confirmation),
        .host_name = "scripted-host",
        .platform = proto::Platform::Linux,
        .displays = {proto::DisplayInfo{.index = 0, .label = "Ekran 1", .width = 1280, .height = 720, .primary = true}},
        .note = ""};
}

quic::Task<void> collect_streams(quic::Connection connection, std::shared_ptr<VisitLog> log, std::size_t index) {
    for (;;) {
        auto stream = co_await connection.accept_uni();
        if (!stream) co_return;
        std::array<std::uint8_t, 1> kind{};
        const Result<void> opened = co_await stream->read_exact(kind);
        if (!opened) continue;
        log->change(index, [&](ViewerVisit& visit) { visit.stream_kinds.push_back(kind[0]); });
        if (kind[0] == static_cast<std::uint8_t>(proto::StreamKind::DeviceProof)) {
            auto proof = co_await proto::read_device_proof(*stream);
            if (proof) log->change(index, [&](ViewerVisit& visit) { visit.device_proof = std::move(*proof); });
        } else if (kind[0] == static_cast<std::uint8_t>(proto::StreamKind::SupportDocument)) {
            auto document = co_await proto::read_erisim_belgesi(*stream);
            if (document)
                log->change(index, [&](ViewerVisit& visit) { visit.support_document = std::move(*document); });
        }
    }
}

quic::Task<Result<proto::ViewerMsg>> read_recorded(quic::RecvStream& control, std::shared_ptr<VisitLog> log,
                                                   std::size_t index) {
    auto message = co_await proto::read_viewer_msg(control);
    if (message) log->change(index, [&](ViewerVisit& visit) { visit.messages.push_back(*message); });
    co_return message;
}

quic::Task<void> play(quic::Connection connection, HostScript script, std::shared_ptr<VisitLog> log,
                      std::size_t index) {
    auto opened = co_await connection.accept_bi();
    if (!opened) co_return;
    quic::BiStream control = std::move(*opened);
    auto first = co_await proto::read_viewer_msg(control.recv);
    if (!first || !std::holds_alternative<proto::viewer_msg::Hello>(*first)) co_return;
    const auto hello = std::get<proto::viewer_msg::Hello>(*first);
    log->change(index, [&](ViewerVisit& visit) { visit.hello = hello; });
    auto exporter = co_await net::tls_exporter(connection);
    if (!exporter) co_return;

    std::optional<net::SpakeKey> key;
    for (const HostStep& step : script.steps) {
        proto::HostMsg message = proto::host_msg::AwaitingApproval{};
        if (const auto* send = std::get_if<host_step::Send>(&step)) {
            message = send->message;
        } else if (const auto* accept = std::get_if<host_step::Accept>(&step)) {
            message = accepted(host_confirmation(accept->confirmation, key, *exporter));
        } else {
            const std::string password_key = config::password_key(script.password);
            net::SpakeState state = net::spake_start(as_bytes(password_key));
            const net::SpakeMessage& outbound = state.outbound_message();
            message = proto::host_msg::AuthReply{proto::Bytes(outbound.begin(), outbound.end())};
            if (const auto* spake = std::get_if<proto::Spake>(&hello.auth)) {
                auto finished = net::spake_finish(std::move(state), spake->message);
                if (finished) key = *finished;
            }
        }
        if (auto sent = co_await proto::write_host_msg(control.send, message); !sent) co_return;
        if (std::holds_alternative<host_step::AuthReply>(step) && std::holds_alternative<proto::Spake>(hello.auth)) {
            auto confirm = co_await read_recorded(control.recv, log, index);
            if (!confirm) co_return;
        }
    }
    // Whatever else the viewer sends is recorded until its stream ends.
    for (;;) {
        auto message = co_await read_recorded(control.recv, log, index);
        if (!message) co_return;
    }
}

// Scripts beyond the list are empty: such a viewer is recorded, never answered.
quic::Task<void> serve(quic::Endpoint endpoint, std::vector<HostScript> scripts, std::shared_ptr<VisitLog> log) {
    const auto executor = co_await boost::asio::this_coro::executor;
    rt::TaskGroup connections(executor);
    for (std::size_t index = 0;; ++index) {
        auto connection = co_await endpoint.accept();
        if (!connection) co_return;
        log->change(index, [](ViewerVisit&) {});
        HostScript script = index < scripts.size() ? std::move(scripts[index]) : HostScript{};
        (void)connections.spawn(collect_streams(*connection, log, index));
        (void)connections.spawn(play(std::move(*connection), std::move(script), log, index));
    }
}

}  // namespace

ScriptedHost::ScriptedHost(quic::Endpoint endpoint, rt::Executor executor, std::string fingerprint)
    : endpoint_(std::move(endpoint)),
      tasks_(std::move(executor)),
      port_(endpoint_.local_address().port()),
      fingerprint_(std::move(fingerprint)),
      visits_(std::make_shared<VisitLog>()) {}

ScriptedHost::~ScriptedHost() { endpoint_.close(0, "bitti"); }

quic::Task<Result<std::shared_ptr<ScriptedHost>>> ScriptedHost::start(std::filesystem::path certificate_dir,
                                                                      std::vector<HostScript> scripts) {
    auto certificate = net::load_or_create_host_cert(certificate_dir);
    if (!certificate) co_return std::unexpected(certificate.error());
    auto server = net::server_crypto_config(certificate->certificate_der, certificate->key_der, session_alpn);
    if (!server) co_return std::unexpected(server.error());
    const auto executor = co_await boost::asio::this_coro::executor;
    const boost::asio::ip::udp::endpoint loopback(boost::asio::ip::make_address_v4("127.0.0.1"), 0);
    boost::asio::ip::udp::socket socket(executor, loopback);
    auto endpoint = quic::Endpoint::create(std::move(socket), std::move(*server));
    if (!endpoint) co_return std::unexpected(endpoint.error());
    const std::vector<std::uint8_t>& der = certificate->certificate_der;
    std::string fingerprint = cihazlar::sertifika_parmak_izi(std::span(&der, 1)).value_or("");
    std::shared_ptr<ScriptedHost> host(new ScriptedHost(*endpoint, executor, std::move(fingerprint)));
    (void)host->tasks_.spawn(serve(std::move(*endpoint), std::move(scripts), host->visits_));
    co_return host;
}

std::vector<ViewerVisit> ScriptedHost::visits() const { return visits_->copy(); }

}  // namespace norvale::testing
