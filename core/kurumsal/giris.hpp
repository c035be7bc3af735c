// Signing in to the institution and out of it: the sign-in methods the
// server offers, the password sign-in, the browser sign-in with its wait for
// the approval, and sign-out, each an exchange of `kurum_istegi`; a session
// they bring is saved in the data directory before it is returned.
//
// Every operation here runs on the runtime of the task that awaits it (on
// any of its threads), takes what it is given by value, so that nothing of
// the caller's must outlive it, and may be cancelled at any wait: the
// exchange in flight is then dropped (its connection released) and a
// session already saved stays saved. Their errors carry no kind of their
// own; the exchange's pass through with theirs. The sign-in dialog shows an
// error in its chained form (`full_text`).
#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "core/config/config.hpp"
#include "core/config/data_dir.hpp"
#include "core/kurum/oturum.hpp"
#include "proto/rendezvous.hpp"
#include "rt/asio.hpp"

namespace norvale::kurum {

// A browser sign-in the server holds open.
struct TarayiciGirisi {
    std::string adres;  // the address the user opens in a browser
    std::string kod;    // the code the user enters there
    std::string istek;  // the key of this sign-in, for the questions that follow
    friend bool operator==(const TarayiciGirisi&, const TarayiciGirisi&) = default;
};

// The methods the server offers: a `SignIn` with no names and no password
// (`tarayici` false, the trimmed `server_key`) is answered by a `SignedIn`
// whose `yontemler` count whatever its `basarili` says. Any other reply
// fails with "beklenmeyen sunucu yanıtı"; the exchange's errors pass
// through. The sign-in dialog takes every failure for no method
// (`value_or({})`); the main window's start-up question tells a failure
// apart and then reports nothing, which is why the error is kept.
rt::awaitable<Result<std::vector<proto::GirisYontemi>>> giris_yontemlerini_al(config::Config settings);

// Signs in with a user name (sent trimmed) and a password (sent exactly as
// typed), as this device (its fingerprint text and the settings'
// `display_name`), and hands the reply to `giris_yanitini_isle`. The
// password's copies this call holds are wiped when it ends. Errors: the
// exchange's, and those of `giris_yanitini_isle`.
rt::awaitable<Result<Oturum>> parola_ile_giris(config::Config settings, config::DataDir home, std::string kullanici,
                                               std::string parola);

// Starts a browser sign-in as this device: a `SignInPending` gives its
// address, code and key. A `SignedIn` fails with its `mesaj` translated
// (`cevir_ileti`) even when it says `basarili`: a browser sign-in makes no
// session without the approval. Any other reply fails with "beklenmeyen
// sunucu yanıtı"; the exchange's errors pass through. `home` is read for
// this device's key.
rt::awaitable<Result<TarayiciGirisi>> tarayici_girisi_baslat(config::Config settings, config::DataDir home);

// Asks once whether the browser sign-in `istek` has been approved and hands
// the reply to `giris_yanitini_isle`; "Tarayıcıdaki onay bekleniyor"
// (translated) means not yet. The exchange's errors pass through.
rt::awaitable<Result<Oturum>> tarayici_onayini_sorgula(config::Config settings, config::DataDir home,
                                                       std::string istek);

// The session a reply to a sign-in gives: a `SignedIn` that says `basarili`
// makes it (its `rol` as the word "yonetici", "destek" or "kullanici") and
// saves it in `home`, a failed save logged and otherwise ignored: the
// session still holds for this run. Errors: the `mesaj` of a refusing
// `SignedIn` translated (`cevir_ileti`); "Tarayıcıdaki onay bekleniyor"
// (translated) for a `SignInPending`; "beklenmeyen sunucu yanıtı" for any
// other reply.
Result<Oturum> giris_yanitini_isle(const config::DataDir& home, proto::ServerMsg yanit);

// The pace of the wait for a browser approval.
struct ApprovalWait {
    std::chrono::milliseconds round_wait = std::chrono::seconds(3);  // from one answer to the next question
    std::chrono::milliseconds limit = std::chrono::minutes(10);      // from the wait's start, monotonic clock
};

// Waits for the approval of the browser sign-in `istek`: asks
// `tarayici_onayini_sorgula` `round_wait` after the start and again
// `round_wait` after each pending answer, until it gets a session (saved, and
// returned). An error whose chained form is the translation of "Tarayıcıdaki
// onay bekleniyor" counts as pending; any other ends the wait at once and is
// returned. A round that would start after `limit` fails instead with "Oturum
// açma süresi doldu; yeniden deneyin" (translated).
rt::awaitable<Result<Oturum>> tarayici_onayini_bekle(config::Config settings, config::DataDir home, std::string istek,
                                                     ApprovalWait wait = {});

// Tells the server the session of `jeton` ends (`SignOut`; its reply and
// errors are ignored), then deletes `home`'s session file (`oturumu_sil`).
rt::awaitable<void> cikis_yap(config::Config settings, config::DataDir home, std::string jeton);

}  // namespace norvale::kurum
