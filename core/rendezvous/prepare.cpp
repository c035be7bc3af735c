#include "core/rendezvous/prepare.hpp"

#include <utility>
#include <variant>

#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "core/net/punch.hpp"
#include "core/net/resolve.hpp"
#include "core/net/transport.hpp"
#include "core/rendezvous/addresses.hpp"
#include "core/rendezvous/reach_viewer.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {
namespace {

using udp = boost::asio::ip::udp;

constexpr std::string_view log_target = "norvale_core::rendezvous";

// The host's side of a preparation, up to the endpoint the viewer is
// awaited on.
quic::Task<Result<quic::Endpoint>> prepare_endpoint(udp::endpoint relay, std::uint64_t session,
                                                    rt::oneshot::Receiver<proto::ServerMsg> answer,
                                                    ClientMsgSender queue,
                                                    std::shared_ptr<const quic::ServerConfig> server,
                                                    std::chrono::milliseconds wait) {
    CandidateSink queue_candidates = [queue, session](std::vector<proto::SocketAddress> addresses) -> Result<void> {
        if (!queue.send(proto::client_msg::Candidates{session, std::move(addresses)})) {
            return fail(server_gone());
        }
        return {};
    };
    auto preparing =
        prepare_and_punch(relay, session, Side::host, std::move(queue_candidates), std::move(answer), wait);
    auto punched = co_await std::move(preparing);
    if (!punched) co_return fail(std::move(punched.error()));
    auto making = net::make_endpoint(std::move(punched->socket), std::move(server));
    co_return co_await std::move(making);
}

}  // namespace

Error server_gone() { return Error(std::string(server_gone_text)).with_kind(PreparationFailure::server_gone); }

quic::Task<Result<PreparedPeer>> prepare_peer(udp::endpoint relay, std::uint64_t session, Side side,
                                              CandidateSink send_candidates,
                                              rt::oneshot::Receiver<proto::ServerMsg> answer,
                                              std::chrono::milliseconds wait) {
    auto socket = net::bind_udp(0);
    if (!socket) co_return fail(std::move(socket.error()));
    const auto port = socket->local_port();
    if (!port) co_return fail(std::move(port.error()));
    auto registering = net::relay_register(relay, *socket, session, static_cast<std::uint8_t>(side));
    const auto public_address = co_await std::move(registering);
    if (!public_address) co_return fail(public_address.error());
    log::debug(log_target, "genel adres", {{"public", net::address_text(*public_address)}});

    if (auto sent = send_candidates(wire_candidates(net::local_addresses(*port), relay)); !sent) {
        co_return fail(std::move(sent.error()));
    }
    auto answering = answer.recv();
    auto waiting = rt::sleep(wait);
    auto waited = co_await rt::first_of(std::move(answering), std::move(waiting));
    if (waited.index() == 1) co_return fail(std::string(dil::cevir("karşı taraf yanıt vermedi")));
    auto& message = std::get<0>(waited);
    if (!message) co_return fail(server_gone());
    co_return PreparedPeer{std::move(*socket), std::move(*message)};
}

quic::Task<Result<PunchedPeer>> prepare_and_punch(udp::endpoint relay, std::uint64_t session, Side side,
                                                  CandidateSink send_candidates,
                                                  rt::oneshot::Receiver<proto::ServerMsg> answer,
                                                  std::chrono::milliseconds wait) {
    auto preparing = prepare_peer(relay, session, side, std::move(send_candidates), std::move(answer), wait);
    auto prepared = co_await std::move(preparing);
    if (!prepared) co_return fail(std::move(prepared.error()));
    const auto* peer = std::get_if<proto::server_msg::PeerCandidates>(&prepared->answer);
    if (peer == nullptr) co_return fail("beklenmeyen yanıt");
    auto targets = peer_targets(*peer, relay);
    auto punching = net::send_punch_datagrams(prepared->socket, targets);
    co_await std::move(punching);
    co_return PunchedPeer{std::move(prepared->socket), std::move(targets)};
}

quic::Task<void> host_prepare_incoming(IncomingRequest request, ClientMsgSender queue,
                                       host::RegistrationNoticeSender notices,
                                       std::shared_ptr<const quic::ServerConfig> server, Timings timings) {
    auto preparing = prepare_endpoint(request.relay, request.session, std::move(request.slot.answer), queue,
                                      std::move(server), timings.peer_wait);
    auto endpoint = co_await std::move(preparing);
    if (!endpoint) {
        std::string reason = endpoint.error().full_text();
        log::warn(log_target, "gelen bağlantı hazırlanamadı: " + reason);
        (void)queue.send(proto::client_msg::IncomingFailed{request.session, std::move(reason)});
        co_return;
    }
    // A host whose incoming loop is gone drops the endpoint with the notice.
    (void)notices.send(host::registration_notice::ConnectRequest{
        [reach = ViewerReach{.viewer_name = std::move(request.viewer_name),
                             .viewer = {request.session},
                             .endpoint = std::move(*endpoint),
                             .window = timings.reach_window,
                             .place = std::move(request.place)}](std::shared_ptr<host::HostShared> shared) {
            return host_reach_viewer(reach, std::move(shared));
        }});
}

}  // namespace norvale::rendezvous
