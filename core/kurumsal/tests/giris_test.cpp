// The sign-in operations: the reply rules on their own, the requests and
// replies against a scripted server, the browser wait with a short pace,
// and the real norvale-server, which offers no sign-in.
#include "core/kurumsal/giris.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/kurumsal/tests/real_server.hpp"
#include "core/rendezvous/tests/scripted_server.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "rt/task.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::kurum::testing {
namespace {

namespace fs = std::filesystem;
namespace cm = proto::client_msg;
namespace sm = proto::server_msg;
using namespace std::chrono_literals;
using norvale::testing::checked;
using proto::GirisYontemi;
using proto::KurumRolu;
using rendezvous::testing::run;
using rendezvous::testing::ScriptedServer;
using rendezvous::testing::ServerPeer;
using Methods = std::vector<GirisYontemi>;

// An operation's outcome: its value, or its error in chained form.
template <class T>
using Outcome = std::variant<T, std::string>;

template <class T>
Outcome<T> outcome_of(Result<T> result) {
    if (!result) return result.error().full_text();
    return std::move(*result);
}

const std::uint64_t later = config::unix_now() + 3600;

sm::SignedIn signed_in(KurumRolu rol) {
    sm::SignedIn reply;
    reply.basarili = true;
    reply.jeton = "j-1";
    reply.ad = "Ayşe Kaya";
    reply.kullanici = "ayse";
    reply.rol = rol;
    reply.ekipler = {"Ağ", "Destek"};
    reply.yontemler = {GirisYontemi::Parola};
    reply.bitis = later;
    return reply;
}

Oturum session_as(std::string rol) { return {"j-1", "ayse", "Ayşe Kaya", std::move(rol), {"Ağ", "Destek"}, later}; }

sm::SignedIn refusal(std::string mesaj, Methods yontemler = {}) {
    sm::SignedIn reply;
    reply.mesaj = std::move(mesaj);
    reply.yontemler = std::move(yontemler);
    return reply;
}

const sm::SignInPending pending{"https://kurum.example/onay", "K7-42", "istek-9", 77};

class SignIn : public norvale::testing::TempHome {
protected:
    void TearDown() override {
        dil::dil_sec("tr");
        TempHome::TearDown();
    }
};

TEST_F(SignIn, EachReplyKindGivesItsSessionOrItsError) {
    const std::vector<std::pair<proto::ServerMsg, Outcome<Oturum>>> cases{
        {signed_in(KurumRolu::Yonetici), session_as("yonetici")},
        {signed_in(KurumRolu::Destek), session_as("destek")},
        {signed_in(KurumRolu::Kullanici), session_as("kullanici")},
        {refusal("parola yanlış", {GirisYontemi::Parola}), "parola yanlış"},
        {pending, "Tarayıcıdaki onay bekleniyor"},
        {sm::ServerError{"hayır"}, "beklenmeyen sunucu yanıtı"},
        {sm::OnlineList{{"123456789"}}, "beklenmeyen sunucu yanıtı"},
    };
    for (const auto& [reply, expected] : cases) {
        oturumu_sil(home_dir);
        EXPECT_EQ(outcome_of(giris_yanitini_isle(home_dir, reply)), expected) << reply.index();
        // A session is saved before it is returned; a failure leaves no file.
        const auto* session = std::get_if<Oturum>(&expected);
        EXPECT_EQ(oturumu_yukle(home_dir), session ? std::optional(*session) : std::nullopt) << reply.index();
    }
}

TEST_F(SignIn, TheServersRefusalAndThePendingAnswerAreShownTranslated) {
    dil::dil_sec("en");
    EXPECT_EQ(outcome_of(giris_yanitini_isle(home_dir, refusal("Sunucu yanıt vermedi"))),
              Outcome<Oturum>("The server did not respond"));
    EXPECT_EQ(outcome_of(giris_yanitini_isle(home_dir, pending)),
              Outcome<Oturum>("Waiting for approval in the browser"));
}

TEST_F(SignIn, ASessionThatCannotBeSavedStillHoldsForThisRun) {
    put(temp_root / "dosya", "");
    const config::DataDir unwritable(temp_root / "dosya" / "home");
    EXPECT_EQ(outcome_of(giris_yanitini_isle(unwritable, signed_in(KurumRolu::Destek))),
              Outcome<Oturum>(session_as("destek")));
}

// What a scripted server does with each request in turn, the last entry
// again for every further one: answer it, or close the connection
// unanswered.
using Answer = std::optional<proto::ServerMsg>;

// The requests a scripted server has read, in order.
class Heard {
public:
    void add(proto::ClientMsg request) {
        const std::lock_guard hold(lock_);
        requests_.push_back(std::move(request));
    }
    std::vector<proto::ClientMsg> requests() const {
        const std::lock_guard hold(lock_);
        return requests_;
    }

private:
    mutable std::mutex lock_;
    std::vector<proto::ClientMsg> requests_;
};

rt::awaitable<void> follow(ScriptedServer& server, std::vector<Answer> answers, std::shared_ptr<Heard> heard) {
    std::vector<ServerPeer> answered;  // kept open until the client has read and closed
    for (std::size_t i = 0;; ++i) {
        auto accepting = server.accept();
        auto peer = co_await std::move(accepting);
        if (!peer) co_return;
        auto reading = peer->read();
        auto request = co_await std::move(reading);
        if (!request) continue;
        heard->add(std::move(*request));
        if (const Answer& answer = answers[std::min(i, answers.size() - 1)]) {
            auto writing = peer->write(*answer);
            (void)co_await std::move(writing);
        } else {
            peer->connection.close(7, "kapatıldı");
        }
        answered.push_back(std::move(*peer));
    }
}

template <class T>
struct Exchanged {
    std::vector<proto::ClientMsg> requests;
    T outcome;
};

template <class T>
using Operation = std::function<rt::awaitable<T>(config::Config)>;

// Runs `operation`, given settings that reach a scripted server (with a
// server key typed with blanks around it), while that server follows
// `answers`.
template <class T>
rt::awaitable<Exchanged<T>> against(std::vector<Answer> answers, Operation<T> operation) {
    auto starting = ScriptedServer::start();
    auto started = co_await std::move(starting);
    auto server = checked(std::move(started));
    auto heard = std::make_shared<Heard>();
    const auto executor = co_await boost::asio::this_coro::executor;
    auto serving = rt::spawn(executor, follow(*server, std::move(answers), heard));
    config::Config settings = rendezvous::testing::settings_for(*server);
    settings.server_key = " anahtar\t";
    auto running = operation(std::move(settings));
    T outcome = co_await std::move(running);
    serving.abort();
    (void)co_await serving.join();
    co_return Exchanged<T>{heard->requests(), std::move(outcome)};
}

template <class T>
Exchanged<T> exchange(std::vector<Answer> answers, Operation<T> operation) {
    return checked(run(against<T>(std::move(answers), std::move(operation))));
}

// Runs an operation for what it sends; its outcome is dropped.
template <class T>
rt::awaitable<bool> sent(rt::awaitable<T> running) {
    (void)co_await std::move(running);
    co_return true;
}

template <class T>
rt::awaitable<Outcome<T>> outcome_after(rt::awaitable<Result<T>> running) {
    auto result = co_await std::move(running);
    if (!result) co_return result.error().full_text();
    co_return std::move(*result);
}

TEST_F(SignIn, EachRequestCarriesWhatTheServerNeedsAndNoMore) {
    const std::string fingerprint = cihazlar::CihazKimligi(home_dir).parmak_izi();
    ASSERT_FALSE(fingerprint.empty());
    const auto sign_in = [](bool tarayici, std::string kullanici, std::string parola, std::string cihaz,
                            std::string cihaz_adi) -> proto::ClientMsg {
        return cm::SignIn{"anahtar",         tarayici,         std::move(kullanici),
                          std::move(parola), std::move(cihaz), std::move(cihaz_adi)};
    };
    const config::DataDir home = home_dir;
    const std::vector<std::pair<Operation<bool>, proto::ClientMsg>> cases{
        {[](config::Config s) { return sent(giris_yontemlerini_al(std::move(s))); }, sign_in(false, "", "", "", "")},
        // The name trimmed, the password exactly as typed.
        {[home](config::Config s) {
             return sent(parola_ile_giris(std::move(s), home, " \tAyşe Kaya\n", " gizli  p "));
         },
         sign_in(false, "Ayşe Kaya", " gizli  p ", fingerprint, "masa")},
        {[home](config::Config s) { return sent(tarayici_girisi_baslat(std::move(s), home)); },
         sign_in(true, "", "", fingerprint, "masa")},
        {[home](config::Config s) { return sent(tarayici_onayini_sorgula(std::move(s), home, "istek-9")); },
         cm::SignInStart{"istek-9"}},
        {[home](config::Config s) { return sent(cikis_yap(std::move(s), home, "j-1")); }, cm::SignOut{"j-1"}},
    };
    for (const auto& [operation, request] : cases) {
        const auto exchanged = exchange<bool>({signed_in(KurumRolu::Destek)}, operation);
        EXPECT_EQ(exchanged.requests, std::vector<proto::ClientMsg>{request}) << request.index();
    }
}

// Runs `operation` against a scripted server answering `answer` for each
// case, and checks its outcome and the session file it leaves.
template <class T>
void expect_outcomes(const config::DataDir& home,
                     const std::function<rt::awaitable<Result<T>>(config::Config)>& operation,
                     const std::vector<std::pair<proto::ServerMsg, Outcome<T>>>& cases) {
    for (const auto& [answer, expected] : cases) {
        oturumu_sil(home);
        const auto exchanged =
            exchange<Outcome<T>>({answer}, [&](config::Config s) { return outcome_after(operation(std::move(s))); });
        EXPECT_EQ(exchanged.outcome, expected) << answer.index();
        std::optional<Oturum> saved;
        if constexpr (std::is_same_v<T, Oturum>) {
            if (const auto* session = std::get_if<Oturum>(&expected)) saved = *session;
        }
        EXPECT_EQ(oturumu_yukle(home), saved) << answer.index();
    }
}

TEST_F(SignIn, EachOperationTakesTheRepliesMeantForIt) {
    const config::DataDir home = home_dir;
    const std::string unexpected = "beklenmeyen sunucu yanıtı";
    expect_outcomes<Methods>(home, [](config::Config s) { return giris_yontemlerini_al(std::move(s)); },
                             {
                                 // The methods count whatever the answer says of the sign-in itself.
                                 {refusal("kapalı", {GirisYontemi::Tarayici, GirisYontemi::Parola}),
                                  Methods{GirisYontemi::Tarayici, GirisYontemi::Parola}},
                                 {signed_in(KurumRolu::Kullanici), Methods{GirisYontemi::Parola}},
                                 {pending, unexpected},
                                 {sm::ServerError{"hayır"}, unexpected},
                             });
    expect_outcomes<Oturum>(home,
                            [home](config::Config s) { return parola_ile_giris(std::move(s), home, "ayse", "p"); },
                            {
                                {signed_in(KurumRolu::Destek), session_as("destek")},
                                {pending, "Tarayıcıdaki onay bekleniyor"},
                            });
    sm::SignedIn signed_without_browser = signed_in(KurumRolu::Yonetici);
    signed_without_browser.mesaj = "tarayıcıyla giriş kapalı";
    expect_outcomes<TarayiciGirisi>(home,
                                    [home](config::Config s) { return tarayici_girisi_baslat(std::move(s), home); },
                                    {
                                        {pending, TarayiciGirisi{pending.adres, pending.kod, pending.istek}},
                                        // No session without the browser's approval, even a granted one.
                                        {signed_without_browser, "tarayıcıyla giriş kapalı"},
                                        {refusal("kapalı"), "kapalı"},
                                        {sm::ServerError{"hayır"}, unexpected},
                                    });
    expect_outcomes<Oturum>(
        home, [home](config::Config s) { return tarayici_onayini_sorgula(std::move(s), home, "istek-9"); },
        {
            {signed_in(KurumRolu::Yonetici), session_as("yonetici")},
            {pending, "Tarayıcıdaki onay bekleniyor"},
            {sm::ServerError{"hayır"}, unexpected},
        });
}

TEST_F(SignIn, TheBrowserWaitAsksUntilItGetsAnAnswerOtherThanPending) {
    struct Case {
        std::vector<Answer> answers;
        std::chrono::milliseconds limit;
        Outcome<Oturum> outcome;
        std::optional<std::size_t> questions;  // none: several, until the limit
    };
    const std::vector<Case> cases{
        {{pending, pending, signed_in(KurumRolu::Destek)}, 10s, session_as("destek"), 3},
        // The pending answer is known by its text, also from a refusal.
        {{refusal("Tarayıcıdaki onay bekleniyor"), signed_in(KurumRolu::Destek)}, 10s, session_as("destek"), 2},
        {{refusal("onay reddedildi"), pending}, 10s, "onay reddedildi", 1},
        // A lost connection ends the wait with the exchange's error.
        {{std::nullopt, pending}, 10s, "karşı taraf bağlantıyı kapattı (kod 7): kapatıldı", 1},
        {{pending}, 150ms, "Oturum açma süresi doldu; yeniden deneyin", std::nullopt},
    };
    const config::DataDir home = home_dir;
    for (const auto& [answers, limit, outcome, questions] : cases) {
        oturumu_sil(home);
        const ApprovalWait wait{.round_wait = 10ms, .limit = limit};
        const auto exchanged = exchange<Outcome<Oturum>>(answers, [&](config::Config s) {
            return outcome_after(tarayici_onayini_bekle(std::move(s), home, "istek-9", wait));
        });
        EXPECT_EQ(exchanged.outcome, outcome) << answers.size();
        if (questions) {
            EXPECT_EQ(exchanged.requests.size(), *questions);
        } else {
            EXPECT_GE(exchanged.requests.size(), 2U);
        }
        for (const auto& request : exchanged.requests) EXPECT_EQ(request, proto::ClientMsg{cm::SignInStart{"istek-9"}});
        const auto* session = std::get_if<Oturum>(&outcome);
        EXPECT_EQ(oturumu_yukle(home), session ? std::optional(*session) : std::nullopt);
    }
}

// The real server answers a sign-out with an error; a port where nothing
// listens answers nothing, so that one takes the handshake's time limit.
TEST_F(SignIn, SignOutDeletesTheFileWhateverBecomesOfTheRequest) {
    const RealServer server(NORVALE_SERVER_PROGRAM);
    config::Config nobody = server.settings();
    nobody.server = "127.0.0.1:1";
    for (const auto& settings : {server.settings(), nobody}) {
        ASSERT_TRUE(oturumu_kaydet(home_dir, session_as("destek")).has_value());
        checked(run(cikis_yap(config::clone_config(settings), home_dir, "j-1")));
        EXPECT_FALSE(fs::exists(oturum_yolu(home_dir))) << settings.server;
    }
}

TEST_F(SignIn, TheRealServerOffersNoMethodAndRefusesAPassword) {
    const RealServer server(NORVALE_SERVER_PROGRAM);
    EXPECT_EQ(outcome_of(run(giris_yontemlerini_al(server.settings()))), Outcome<Methods>(Methods{}));
    EXPECT_EQ(outcome_of(run(parola_ile_giris(server.settings(), home_dir, "ayse", "p"))),
              Outcome<Oturum>("bu sunucu kurumsal oturum açmayı desteklemiyor"));
    EXPECT_FALSE(fs::exists(oturum_yolu(home_dir)));
}

}  // namespace
}  // namespace norvale::kurum::testing
