#include "core/rendezvous/reach_by_id.hpp"

#include <cstdlib>
#include <optional>
#include <utility>
#include <variant>

#include "core/dil/dil.hpp"
#include "core/host/host_shared.hpp"
#include "core/net/punch.hpp"
#include "core/net/transport.hpp"
#include "core/rendezvous/connection.hpp"
#include "core/rendezvous/prepare.hpp"
#include "core/rendezvous/pump.hpp"
#include "core/viewer/connect_stage.hpp"
#include "proto/frame.hpp"
#include "proto/metin.hpp"
#include "rt/task_group.hpp"
#include "rt/time.hpp"

namespace norvale::rendezvous {
namespace {

using udp = boost::asio::ip::udp;

constexpr std::uint32_t protocol_version = 6;
constexpr std::chrono::milliseconds relay_head_start{1500};

// The path prepared while the pump runs; when the pump ends with an error
// first, or its end is what closed the preparation's slot, the pump's error
// is the one that tells why.
quic::Task<Result<PunchedPeer>> prepare_beside(rt::JoinHandle<Result<void>>& pump, udp::endpoint relay,
                                               std::uint64_t session, AddressListSender lists,
                                               rt::oneshot::Receiver<proto::ServerMsg> answer,
                                               std::chrono::milliseconds wait) {
    CandidateSink to_pump = [lists](std::vector<proto::SocketAddress> addresses) -> Result<void> {
        if (!lists.send(std::move(addresses))) return fail(server_gone());
        return {};
    };
    auto preparing = prepare_and_punch(relay, session, Side::viewer, std::move(to_pump), std::move(answer), wait);
    auto pump_ending = pump.join();
    auto first = co_await rt::first_of(std::move(preparing), std::move(pump_ending));
    if (first.index() == 1) {
        auto& ended = std::get<1>(first);
        if (!ended) co_return fail(std::move(ended.error()));
        co_return fail(server_gone());
    }
    auto& path = std::get<0>(first);
    if (!path && path.error().is(PreparationFailure::server_gone)) {
        auto joining = pump.join();
        auto ended = co_await std::move(joining);
        if (!ended) co_return fail(std::move(ended.error()));
    }
    co_return std::move(path);
}

// The server's introduction to the host the target names: the connection
// to the server (its stream now the pump's to carry), the session number
// and the relay to prepare with. Errors: the connection's or the stream's,
// the server's refusal text, or "beklenmeyen sunucu yanıtı".
struct Introduction {
    RendezvousConnection server;
    std::uint64_t session = 0;
    udp::endpoint relay;
};

quic::Task<Result<Introduction>> ask_introduction(config::Config settings, config::ConnectTarget target) {
    auto connecting = rendezvous_connect(settings);
    auto server = co_await std::move(connecting);
    if (!server) co_return fail(std::move(server.error()));
    const proto::client_msg::Connect connect{.target = proto::yalniz_rakamlar(target.text),
                                             .server_key = proto::server_key_field(settings.server_key),
                                             .viewer_name = settings.display_name,
                                             .protocol = protocol_version};
    auto asking = proto::write_client_msg(server->send, connect);
    if (auto asked = co_await std::move(asking); !asked) co_return fail(std::move(asked.error()));
    auto reading = proto::read_server_msg(server->recv);
    auto answer = co_await std::move(reading);
    if (!answer) co_return fail(std::move(answer.error()));
    if (auto* refused = std::get_if<proto::server_msg::ConnectFailed>(&*answer)) {
        co_return fail(Error(std::move(refused->text)));
    }
    const auto* accepted = std::get_if<proto::server_msg::ConnectAccepted>(&*answer);
    if (accepted == nullptr) co_return fail(Error("beklenmeyen sunucu yanıtı"));
    const udp::endpoint relay(server->server_addr.address(), accepted->relay_port);
    co_return Introduction{.server = std::move(*server), .session = accepted->session, .relay = relay};
}

// What the race takes from a prepared path: an endpoint on its socket, the
// session's client configuration, and the peer's addresses, none when
// NORVALE_FORCE_RELAY is set, which leaves only the relay.
quic::Task<Result<net::PunchRequest>> punch_request(PunchedPeer path, udp::endpoint relay) {
    auto making = net::make_endpoint(std::move(path.socket));
    auto endpoint = co_await std::move(making);
    if (!endpoint) co_return fail(std::move(endpoint.error()));
    auto config = net::client_crypto_config(host::session_alpn, std::nullopt);
    if (!config) co_return fail(std::move(config.error()));
    if (std::getenv("NORVALE_FORCE_RELAY") != nullptr) path.targets.clear();
    co_return net::PunchRequest{.candidates = std::move(path.targets),
                                .relay = relay,
                                .relay_head_start = relay_head_start,
                                .endpoint = std::move(*endpoint),
                                .config = std::move(*config)};
}

}  // namespace

quic::Task<Result<viewer::Route>> reach_host_by_id(config::Config settings, config::ConnectTarget target,
                                                   viewer::EventSink sink, Timings timings) {
    using viewer::ConnectStage;
    const auto at = [](Error error, ConnectStage stage) { return fail(viewer::stopped_at(std::move(error), stage)); };
    sink.status(ConnectStage::rendezvous, std::string(dil::cevir("Sunucuya bağlanılıyor…")));
    auto introducing = ask_introduction(std::move(settings), std::move(target));
    auto introduced = co_await std::move(introducing);
    if (!introduced) co_return at(std::move(introduced.error()), ConnectStage::rendezvous);
    RendezvousConnection& server = introduced->server;
    const std::uint64_t session = introduced->session;
    const udp::endpoint relay = introduced->relay;

    sink.status(ConnectStage::punch, std::string(dil::cevir("Uzak cihaz ile yol aranıyor (NAT delme)…")));
    const auto executor = co_await boost::asio::this_coro::executor;
    // Held until the race is over, so the pump keeps the introduction open
    // meanwhile; the group stops the pump on every way out.
    auto [lists, pumped] = rt::mpsc::unbounded<std::vector<proto::SocketAddress>>();
    auto [peer, peer_answer] = rt::oneshot::channel<proto::ServerMsg>();
    rt::TaskGroup pumping(executor);
    auto pump = pumping.spawn(
        rendezvous_pump(std::move(server.recv), std::move(server.send), std::move(pumped), std::move(peer), session));
    auto preparing = prepare_beside(pump, relay, session, lists, std::move(peer_answer), timings.peer_wait);
    auto path = co_await std::move(preparing);
    if (!path) co_return at(std::move(path.error()), ConnectStage::punch);

    sink.status(ConnectStage::punch, std::string(dil::cevir("Bağlantı kuruluyor…")));
    auto requesting = punch_request(std::move(*path), relay);
    auto request = co_await std::move(requesting);
    if (!request) co_return at(std::move(request.error()), ConnectStage::punch);
    auto racing = net::punch_race(std::move(*request));
    auto route = co_await std::move(racing);
    auto stopping = pumping.close();
    co_await std::move(stopping);
    server.connection.close(0, "done");
    if (!route) {
        co_return at(route.error().wrap(std::string(dil::cevir("Uzak cihaza ulaşılamadı"))),
                     viewer::attempt_stage(route.error()));
    }
    co_return viewer::Route{std::move(route->connection), std::move(route->label)};
}

}  // namespace norvale::rendezvous
