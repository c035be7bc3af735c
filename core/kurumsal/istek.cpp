#include "core/kurumsal/istek.hpp"

#include <string>
#include <utility>

#include "base/text.hpp"
#include "core/dil/dil.hpp"
#include "core/rendezvous/connection.hpp"
#include "proto/frame.hpp"
#include "rt/time.hpp"

namespace norvale::kurum {

quic::Task<Result<proto::ServerMsg>> kurum_istegi(config::Config settings, proto::ClientMsg istek) {
    if (text::trim_space(settings.server).empty()) {
        co_return fail(std::string(dil::cevir("Kurumsal sunucu tanımlı değil")));
    }
    auto connecting = rendezvous::rendezvous_connect(std::move(settings));
    auto link = co_await std::move(connecting);
    if (!link) co_return fail(std::move(link.error()));

    // The sending half stays open: the server answers one frame, not the
    // stream's end.
    auto writing = proto::write_client_msg(link->send, istek);
    auto written = co_await std::move(writing);
    if (!written) co_return fail(std::move(written.error()));

    auto reading = proto::read_server_msg(link->recv);
    auto reply = co_await rt::timeout(yanit_suresi, std::move(reading));
    if (!reply && reply.error().is(rt::WaitFailure::timed_out)) {
        co_return fail(std::string(dil::cevir("Sunucu yanıt vermedi")));
    }
    if (!reply) co_return fail(std::move(reply.error()));
    link->connection.close(0, "bye");
    co_return std::move(*reply);
}

}  // namespace norvale::kurum
