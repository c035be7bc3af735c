// The shared book's synchronisation against a scripted server, for what is
// sent and what each reply leaves in the file, and against the real
// norvale-server, which refuses the book.
#include "core/kurumsal/defter_esitleme.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "base/files.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/kurumsal/tests/real_server.hpp"
#include "core/rendezvous/tests/scripted_server.hpp"
#include "core/rendezvous/tests/support.hpp"
#include "rt/task.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::kurum::testing {
namespace {

using norvale::testing::checked;
using proto::DefterKaydi;
using rendezvous::testing::run;
using rendezvous::testing::ScriptedServer;
using Texts = std::vector<std::string>;
namespace sm = proto::server_msg;

DefterKaydi kayit(std::string anahtar, std::string ad, std::uint64_t guncellendi) {
    return {std::move(anahtar), std::move(ad), "123 456 789", "", {"ofis"}, "Lab", "Destek", guncellendi, "ayse"};
}

// surum, kayitlar, bekleyen, silinen, ekipler, son_esitleme
const OrtakDefter stored_book{4, {kayit("s1", "eski", 10)}, {kayit("p1", "yerel", 20)}, {"d1"}, {"Eski ekip"}, 1};

Oturum session() {
    Oturum oturum;
    oturum.jeton = "jeton-1";
    oturum.kullanici = "ayse";
    oturum.ekipler = {"Destek", "Ağ"};
    return oturum;
}

// The request the server read and the synchronisation's outcome.
struct Exchange {
    proto::ClientMsg request;
    Result<bool> outcome;
};

// Synchronises `home`'s book with a scripted server that answers `reply`
// after running `meanwhile`, once it has read the request.
Exchange synchronise(
    const config::DataDir& home, proto::ServerMsg reply, std::function<void()> meanwhile = [] {}) {
    return checked(run([](config::DataDir home, proto::ServerMsg reply,
                          std::function<void()> meanwhile) -> rt::awaitable<Result<Exchange>> {
        auto server = checked(co_await ScriptedServer::start());
        const auto executor = co_await boost::asio::this_coro::executor;
        auto syncing = rt::spawn(executor, defteri_esitle(rendezvous::testing::settings_for(*server), home, session()));
        auto peer = checked(co_await server->accept());
        auto request = checked(co_await peer.read());
        meanwhile();
        checked(co_await peer.write(std::move(reply)));
        auto outcome = co_await syncing.join();
        co_return Exchange{std::move(request), std::move(outcome)};
    }(home, std::move(reply), std::move(meanwhile))));
}

class DefteriEsitle : public ::testing::Test {
protected:
    void TearDown() override { dil::dil_sec("tr"); }

    // The book file's bytes.
    std::string file() const { return checked(files::read_file(defter_yolu(home_dir))).value_or("(none)"); }

    norvale::testing::TempDir folder{"norvale-defter"};
    config::DataDir home_dir{folder.path()};
};

TEST_F(DefteriEsitle, AnAcceptedPushReplacesTheBookButKeepsEditsSavedMeanwhile) {
    const proto::ClientMsg pushed = proto::client_msg::DefterPush{"jeton-1", 4, stored_book.bekleyen, {"d1"}};
    const std::vector<DefterKaydi> server_records{kayit("p1", "yerel", 20), kayit("s2", "başkası", 30)};
    struct Case {
        std::string name;
        bool cakisma;
        std::function<void()> meanwhile;
        Texts bekleyen;  // keys
        Texts silinen;
    };
    const auto edit_meanwhile = [&] {
        OrtakDefter now = defteri_yukle(home_dir);
        defter_kaydi_yaz(now, kayit("p1", "yine yerel", 0), "ayse");
        defter_kaydi_sil(now, "d2");
        defteri_kaydet(home_dir, now);
    };
    const std::vector<Case> cases{
        {"nothing changed meanwhile", false, [] {}, {}, {}},
        {"a record saved again and a key deleted meanwhile", true, edit_meanwhile, {"p1"}, {"d2"}},
    };
    for (const Case& c : cases) {
        defteri_kaydet(home_dir, stored_book);
        const std::uint64_t before = config::unix_now();
        const auto [request, outcome] =
            synchronise(home_dir, sm::DefterSyncReply{true, 5, c.cakisma, "", server_records}, c.meanwhile);
        EXPECT_EQ(request, pushed) << c.name;
        ASSERT_TRUE(outcome.has_value()) << c.name << ": " << outcome.error().full_text();
        EXPECT_EQ(*outcome, c.cakisma) << c.name;

        const OrtakDefter saved = defteri_yukle(home_dir);
        EXPECT_EQ(saved.surum, 5U) << c.name;
        EXPECT_EQ(saved.kayitlar, server_records) << c.name;
        Texts pending;
        for (const DefterKaydi& k : saved.bekleyen) pending.push_back(k.anahtar);
        EXPECT_EQ(pending, c.bekleyen) << c.name;
        EXPECT_EQ(saved.silinen, c.silinen) << c.name;
        EXPECT_EQ(saved.ekipler, (Texts{"Destek", "Ağ"})) << c.name;
        EXPECT_GE(saved.son_esitleme, before) << c.name;
        EXPECT_LE(saved.son_esitleme, config::unix_now()) << c.name;
    }
}

TEST_F(DefteriEsitle, ARefusalOrAnotherReplyFailsAndLeavesTheFile) {
    dil::dil_sec("en");
    const std::vector<std::pair<proto::ServerMsg, std::string>> cases{
        // The server's message is translated whole, as a template with its detail.
        {sm::DefterSyncReply{false, 9, false, "Sunucuya ulaşılamıyor: disk dolu", {kayit("x", "x", 1)}},
         "The server cannot be reached: disk dolu"},
        {sm::DefterSyncReply{false, 9, false, "bilinmeyen bir neden", {}}, "bilinmeyen bir neden"},
        {sm::ServerError{"hayır"}, "beklenmeyen sunucu yanıtı"},
        {sm::OnlineList{{"123456789"}}, "beklenmeyen sunucu yanıtı"},
    };
    defteri_kaydet(home_dir, stored_book);
    const std::string before = file();
    for (const auto& [reply, error] : cases) {
        const auto [request, outcome] = synchronise(home_dir, reply);
        ASSERT_FALSE(outcome.has_value()) << error;
        EXPECT_EQ(outcome.error().full_text(), error);
        EXPECT_EQ(file(), before) << error;
    }
}

TEST_F(DefteriEsitle, TheRealServerRefusesTheBookAndTheFileStays) {
    const RealServer server(NORVALE_SERVER_PROGRAM);
    defteri_kaydet(home_dir, stored_book);
    const std::string before = file();

    const auto refused = run(defteri_esitle(server.settings(), home_dir, session()));
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().full_text(), "bu sunucu paylaşılan adres defterini desteklemiyor");
    EXPECT_EQ(file(), before);

    config::Config blank = server.settings();
    blank.server = "  ";
    const auto unset = run(defteri_esitle(blank, home_dir, session()));
    ASSERT_FALSE(unset.has_value());
    EXPECT_EQ(unset.error().full_text(), "Kurumsal sunucu tanımlı değil");
    EXPECT_EQ(file(), before);
}

}  // namespace
}  // namespace norvale::kurum::testing
