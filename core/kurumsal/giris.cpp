#include "core/kurumsal/giris.hpp"

#include <sodium.h>

#include <chrono>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>

#include "base/log.hpp"
#include "base/text.hpp"
#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/dil/dil.hpp"
#include "core/kurumsal/istek.hpp"
#include "rt/time.hpp"

namespace norvale::kurum {
namespace {

namespace cm = proto::client_msg;
namespace sm = proto::server_msg;

constexpr std::string_view log_target = "norvale_core::kurum";

// How long the device key may take to read: another process may hold its lock.
constexpr std::chrono::seconds device_key_wait{5};

Error unexpected_reply() { return Error("beklenmeyen sunucu yanıtı"); }

std::string pending_text() { return std::string(dil::cevir("Tarayıcıdaki onay bekleniyor")); }

Error pending_error() { return Error(pending_text()); }

// The pending answer is known by its text, the form every sign-in error is
// shown in: a refusal worded the same way waits on as well.
bool still_pending(const Error& error) { return error.full_text() == pending_text(); }

// Zeroes a text's whole buffer when it goes, also after a move: a short text
// moved away leaves its bytes in place.
class WipedOnExit {
public:
    explicit WipedOnExit(std::string* text) : text_(text) {}
    WipedOnExit(const WipedOnExit&) = delete;
    WipedOnExit& operator=(const WipedOnExit&) = delete;
    ~WipedOnExit() { ::sodium_memzero(text_->data(), text_->capacity()); }

private:
    std::string* text_;
};

// A sign-in request: the settings' server key, trimmed, and nothing else yet.
cm::SignIn sign_in_request(const config::Config& settings) {
    cm::SignIn request;
    request.server_key = proto::server_key_field(settings.server_key);
    return request;
}

// `request` as this device sends it: with the settings' display name and
// the device's fingerprint text, read on the blocking pool; that text is
// empty when the key cannot be had (the set-up logs why) or not in time.
rt::awaitable<cm::SignIn> from_this_device(cm::SignIn request, std::string display_name, config::DataDir home) {
    request.cihaz_adi = std::move(display_name);
    auto job = [home = std::move(home)] { return cihazlar::CihazKimligi(home).parmak_izi(); };
    auto reading = rt::run_blocking_for(device_key_wait, std::move(job));
    auto fingerprint = co_await std::move(reading);
    if (fingerprint) {
        request.cihaz = std::move(*fingerprint);
    } else {
        log::warn(log_target, "cihaz anahtarı okunamadı; girişte parmak izi gönderilmiyor",
                  {{"reason", fingerprint.error().full_text()}});
    }
    co_return request;
}

Oturum session_of(sm::SignedIn reply) {
    return Oturum{.jeton = std::move(reply.jeton),
                  .kullanici = std::move(reply.kullanici),
                  .ad = std::move(reply.ad),
                  .rol = std::string(role_word(reply.rol)),
                  .ekipler = std::move(reply.ekipler),
                  .bitis = reply.bitis};
}

}  // namespace

rt::awaitable<Result<std::vector<proto::GirisYontemi>>> giris_yontemlerini_al(config::Config settings) {
    cm::SignIn question = sign_in_request(settings);
    auto asking = kurum_istegi(std::move(settings), std::move(question));
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    auto* signed_in = std::get_if<sm::SignedIn>(&*reply);
    if (signed_in == nullptr) co_return fail(unexpected_reply());
    co_return std::move(signed_in->yontemler);
}

rt::awaitable<Result<Oturum>> parola_ile_giris(config::Config settings, config::DataDir home, std::string kullanici,
                                               std::string parola) {
    const WipedOnExit typed(&parola);
    cm::SignIn named = sign_in_request(settings);
    named.kullanici = std::string(text::trim_space(kullanici));
    auto preparing = from_this_device(std::move(named), settings.display_name, home);
    // The password joins the request only now, past every copy made on the way.
    proto::ClientMsg istek = co_await std::move(preparing);
    auto& sign_in = std::get<cm::SignIn>(istek);
    const WipedOnExit sent(&sign_in.parola);
    sign_in.parola = std::move(parola);
    // Straight to the exchange, so that no frame between keeps a copy.
    auto asking = kurum_istegi(std::move(settings), std::move(istek));
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    co_return giris_yanitini_isle(home, std::move(*reply));
}

rt::awaitable<Result<TarayiciGirisi>> tarayici_girisi_baslat(config::Config settings, config::DataDir home) {
    cm::SignIn browser = sign_in_request(settings);
    browser.tarayici = true;
    auto preparing = from_this_device(std::move(browser), settings.display_name, std::move(home));
    cm::SignIn start = co_await std::move(preparing);
    auto asking = kurum_istegi(std::move(settings), std::move(start));
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    if (auto* pending = std::get_if<sm::SignInPending>(&*reply)) {
        co_return TarayiciGirisi{std::move(pending->adres), std::move(pending->kod), std::move(pending->istek)};
    }
    if (const auto* refused = std::get_if<sm::SignedIn>(&*reply)) co_return fail(dil::cevir_ileti(refused->mesaj));
    co_return fail(unexpected_reply());
}

rt::awaitable<Result<Oturum>> tarayici_onayini_sorgula(config::Config settings, config::DataDir home,
                                                       std::string istek) {
    auto asking = kurum_istegi(std::move(settings), cm::SignInStart{std::move(istek)});
    auto reply = co_await std::move(asking);
    if (!reply) co_return fail(std::move(reply.error()));
    co_return giris_yanitini_isle(home, std::move(*reply));
}

Result<Oturum> giris_yanitini_isle(const config::DataDir& home, proto::ServerMsg yanit) {
    if (std::holds_alternative<sm::SignInPending>(yanit)) return fail(pending_error());
    auto* signed_in = std::get_if<sm::SignedIn>(&yanit);
    if (signed_in == nullptr) return fail(unexpected_reply());
    if (!signed_in->basarili) return fail(dil::cevir_ileti(signed_in->mesaj));
    Oturum oturum = session_of(std::move(*signed_in));
    if (auto saved = oturumu_kaydet(home, oturum); !saved) {
        log::warn(log_target, "kurum oturumu yazılamadı; yalnızca bu çalışmada geçerli",
                  {{"reason", saved.error().full_text()}});
    }
    return oturum;
}

rt::awaitable<Result<Oturum>> tarayici_onayini_bekle(config::Config settings, config::DataDir home, std::string istek,
                                                     ApprovalWait wait) {
    const auto deadline = std::chrono::steady_clock::now() + wait.limit;
    for (;;) {
        co_await rt::sleep(wait.round_wait);
        if (std::chrono::steady_clock::now() > deadline) {
            co_return fail(std::string(dil::cevir("Oturum açma süresi doldu; yeniden deneyin")));
        }
        auto asking = tarayici_onayini_sorgula(config::clone_config(settings), home, istek);
        auto answer = co_await std::move(asking);
        if (answer || !still_pending(answer.error())) co_return answer;
    }
}

rt::awaitable<void> cikis_yap(config::Config settings, config::DataDir home, std::string jeton) {
    auto telling = kurum_istegi(std::move(settings), cm::SignOut{std::move(jeton)});
    (void)co_await std::move(telling);
    oturumu_sil(home);
}

}  // namespace norvale::kurum
