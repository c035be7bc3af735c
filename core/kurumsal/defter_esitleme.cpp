#include "core/kurumsal/defter_esitleme.hpp"

#include <algorithm>
#include <string>
#include <utility>
#include <variant>

#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/kurumsal/istek.hpp"
#include "rt/runtime.hpp"

namespace norvale::kurum {
namespace {

template <class T>
bool holds(const std::vector<T>& list, const T& item) {
    return std::ranges::find(list, item) != list.end();
}

}  // namespace

OrtakDefter esitlenmis_defter(const OrtakDefter& current, const proto::client_msg::DefterPush& sent,
                              proto::server_msg::DefterSyncReply reply, std::vector<std::string> ekipler,
                              std::uint64_t now) {
    OrtakDefter defter;
    defter.surum = reply.surum;
    defter.kayitlar = std::move(reply.kayitlar);
    defter.ekipler = std::move(ekipler);
    defter.son_esitleme = now;
    // A record saved again, or a key deleted, after the push was read from
    // the file differs from what was sent and stays pending.
    std::copy_if(current.bekleyen.begin(), current.bekleyen.end(), std::back_inserter(defter.bekleyen),
                 [&](const proto::DefterKaydi& kayit) { return !holds(sent.kayitlar, kayit); });
    std::copy_if(current.silinen.begin(), current.silinen.end(), std::back_inserter(defter.silinen),
                 [&](const std::string& anahtar) { return !holds(sent.silinen, anahtar); });
    return defter;
}

rt::awaitable<Result<bool>> defteri_esitle(config::Config settings, config::DataDir home, Oturum oturum) {
    auto loading = rt::run_blocking([home] { return defteri_yukle(home); });
    auto loaded = co_await std::move(loading);
    if (!loaded) co_return fail(std::move(loaded.error()));
    proto::client_msg::DefterPush push{.jeton = std::move(oturum.jeton),
                                       .surum = loaded->surum,
                                       .kayitlar = std::move(loaded->bekleyen),
                                       .silinen = std::move(loaded->silinen)};

    auto asking = kurum_istegi(std::move(settings), push);
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    auto* answer = std::get_if<proto::server_msg::DefterSyncReply>(&*reply);
    if (answer == nullptr) co_return fail(Error("beklenmeyen sunucu yanıtı"));
    if (!answer->basarili) co_return fail(Error(dil::cevir_ileti(answer->mesaj)));

    const bool cakisma = answer->cakisma;
    // Read again just before the write, so that edits the main window saved
    // meanwhile are kept.
    auto saving = rt::run_blocking([home = std::move(home), push = std::move(push), answer = std::move(*answer),
                                    ekipler = std::move(oturum.ekipler)]() mutable {
        defteri_kaydet(home, esitlenmis_defter(defteri_yukle(home), push, std::move(answer), std::move(ekipler),
                                               config::unix_now()));
    });
    if (auto saved = co_await std::move(saving); !saved) co_return fail(std::move(saved.error()));
    co_return cakisma;
}

}  // namespace norvale::kurum
