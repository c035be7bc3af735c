#include "core/kurumsal/cevrimici.hpp"

#include <optional>
#include <utility>
#include <variant>

#include "base/text.hpp"
#include "core/kurumsal/istek.hpp"
#include "proto/rendezvous.hpp"

namespace norvale::kurum {

quic::Task<Result<std::vector<std::string>>> cevrimici_cihazlar(config::Config settings,
                                                                std::vector<std::string> cihazlar) {
    if (cihazlar.empty()) co_return std::vector<std::string>{};
    const std::string_view key = text::trim_space(settings.server_key);
    proto::client_msg::OnlineQuery query{
        .server_key = key.empty() ? std::nullopt : std::optional<std::string>(key),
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
