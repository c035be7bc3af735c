#include "core/kurumsal/cevrimici.hpp"

#include <utility>
#include <variant>

#include "core/kurumsal/istek.hpp"
#include "proto/rendezvous.hpp"

namespace norvale::kurum {

quic::Task<Result<std::vector<std::string>>> cevrimici_cihazlar(config::Config settings,
                                                                std::vector<std::string> cihazlar) {
    if (cihazlar.empty()) co_return std::vector<std::string>{};
    proto::client_msg::OnlineQuery query{
        .server_key = proto::server_key_field(settings.server_key),
        .cihazlar = std::move(cihazlar),
    };
    auto asking = kurum_istegi(std::move(settings), std::move(query));
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    auto* list = std::get_if<proto::server_msg::OnlineList>(&*reply);
    if (list == nullptr) co_return fail(Error("beklenmeyen sunucu yanıtı"));
    co_return std::move(list->cevrimici);
}

}  // namespace norvale::kurum
