// The transfer queue's rules on plain records, its local walk on real
// files, and its tasks on a real QUIC connection over 127.0.0.1 whose host
// end is played by the test: it reads what the queue sends, answers through
// the reply slots as the session would, and writes download streams by hand.
#include "core/kuyruk/kuyruk.hpp"

#include <sodium.h>

#include <chrono>
#include <fstream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/files/body.hpp"
#include "core/files/records.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/kuyruk/listeler.hpp"
#include "core/kuyruk/viewer_kuyruk.hpp"
#include "proto/frame.hpp"
#include "proto/wire_texts.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::kuyruk {
namespace {

namespace fs = std::filesystem;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
using namespace std::chrono_literals;
using D = OgeDurumu;

KuyrukOgesi item(std::uint64_t id, D durum, std::uint64_t boyut = 0, std::uint64_t aktarilan = 0, bool klasor = false) {
    KuyrukOgesi oge;
    oge.ad = "oge" + std::to_string(id);
    oge.id = id;
    oge.durum = durum;
    oge.boyut = boyut;
    oge.aktarilan = aktarilan;
    oge.klasor = klasor;
    return oge;
}

std::vector<D> states(const std::vector<KuyrukOgesi>& ogeler) {
    std::vector<D> out;
    for (const auto& oge : ogeler) out.push_back(oge.durum);
    return out;
}

std::vector<std::uint64_t> ids(const std::vector<KuyrukOgesi>& ogeler) {
    std::vector<std::uint64_t> out;
    for (const auto& oge : ogeler) out.push_back(oge.id);
    return out;
}

// ---- The rules ----

TEST(QueueRules, CommandsChangeStatesAndAskForStopsAndWakeUps) {
    struct Case {
        const char* name;
        std::vector<D> before;  // items 1, 2, 3 ...
        std::optional<std::uint64_t> soru;
        KuyrukKomutu komut;
        std::vector<std::uint64_t> kept;
        std::vector<D> after;
        bool durdur, sinyal;
        std::optional<Cakisma> cevap;
    };
    const std::vector<Case> cases = {
        {"pause marks only running items",
         {D::Suruyor, D::Bekliyor, D::Soruluyor},
         std::nullopt,
         komut::Duraklat{true},
         {1, 2, 3},
         {D::Duraklatildi, D::Bekliyor, D::Soruluyor},
         true,
         false,
         std::nullopt},
        {"resume makes paused items wait",
         {D::Duraklatildi, D::Hata},
         std::nullopt,
         komut::Duraklat{false},
         {1, 2},
         {D::Bekliyor, D::Hata},
         false,
         true,
         std::nullopt},
        {"removing the running item stops it",
         {D::Suruyor, D::Bekliyor},
         std::nullopt,
         komut::Kaldir{1},
         {2},
         {D::Bekliyor},
         true,
         true,
         std::nullopt},
        {"removing a waiting item stops nothing",
         {D::Suruyor, D::Bekliyor},
         std::nullopt,
         komut::Kaldir{2},
         {1},
         {D::Suruyor},
         false,
         true,
         std::nullopt},
        {"removing the asked item answers Atla",
         {D::Soruluyor},
         1,
         komut::Kaldir{1},
         {},
         {},
         false,
         true,
         Cakisma::Atla},
        {"an unknown id changes nothing but still wakes",
         {D::Bekliyor},
         std::nullopt,
         komut::Kaldir{9},
         {1},
         {D::Bekliyor},
         false,
         true,
         std::nullopt},
        {"retry makes a finished item wait",
         {D::Bitti, D::Hata},
         std::nullopt,
         komut::Yeniden{1},
         {1, 2},
         {D::Bekliyor, D::Hata},
         false,
         true,
         std::nullopt},
        {"clear keeps unfinished items in order",
         {D::Bitti, D::Bekliyor, D::Atlandi, D::Soruluyor, D::Hata, D::Suruyor, D::Duraklatildi},
         std::nullopt,
         komut::Temizle{},
         {2, 4, 6, 7},
         {D::Bekliyor, D::Soruluyor, D::Suruyor, D::Duraklatildi},
         false,
         false,
         std::nullopt},
        {"an answer makes the asked item run again",
         {D::Soruluyor, D::Bekliyor},
         1,
         komut::Cevapla{false, Cakisma::UzerineYaz},
         {1, 2},
         {D::Suruyor, D::Bekliyor},
         false,
         true,
         Cakisma::UzerineYaz},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KuyrukDurumu durum;
        for (std::size_t i = 0; i < c.before.size(); ++i) durum.ogeler.push_back(item(i + 1, c.before[i]));
        durum.soru = c.soru;
        const KomutEtkisi etki = komutu_uygula(durum, c.komut);
        EXPECT_EQ(ids(durum.ogeler), c.kept);
        EXPECT_EQ(states(durum.ogeler), c.after);
        EXPECT_EQ(etki.durdur, c.durdur);
        EXPECT_EQ(etki.sinyal, c.sinyal);
        EXPECT_EQ(durum.cevap, c.cevap);
    }
}

TEST(QueueRules, AnAnswerForAllIsKeptForTheSession) {
    KuyrukDurumu durum;
    durum.ogeler = {item(1, D::Soruluyor)};
    durum.soru = 1;
    komutu_uygula(durum, komut::Cevapla{true, Cakisma::YenidenAdlandir});
    EXPECT_EQ(durum.hepsine, Cakisma::YenidenAdlandir);
    komutu_uygula(durum, komut::Cevapla{false, Cakisma::Atla});
    EXPECT_EQ(durum.hepsine, Cakisma::YenidenAdlandir);
    EXPECT_EQ(durum.cevap, Cakisma::Atla);
}

TEST(QueueRules, TheFirstWaitingItemRunsUnlessPausedOrAsking) {
    KuyrukDurumu durum;
    durum.ogeler = {item(1, D::Bitti), item(2, D::Duraklatildi), item(3, D::Bekliyor), item(4, D::Bekliyor)};
    durum.duraklatildi = true;
    EXPECT_FALSE(siradakini_sec(durum));
    durum.duraklatildi = false;
    durum.soru = 2;
    EXPECT_FALSE(siradakini_sec(durum));
    durum.soru.reset();
    const auto picked = siradakini_sec(durum);
    ASSERT_TRUE(picked);
    EXPECT_EQ(picked->id, 3u);
    EXPECT_EQ(states(durum.ogeler), (std::vector{D::Bitti, D::Duraklatildi, D::Suruyor, D::Bekliyor}));
}

TEST(QueueRules, OutcomesWriteTheItemAndAStoppedRunWaitsAgainOnceResumed) {
    struct Case {
        Sonuc sonuc;
        bool paused;
        D durum;
        std::string mesaj;
        std::uint64_t aktarilan;
    };
    const std::vector<Case> cases = {
        {Sonuc{}, false, D::Bitti, "", 100},
        {Sonuc{Sonuc::Kind::atlandi, {}}, false, D::Atlandi, "Atlandı", 40},
        {Sonuc::hata("Dosya açılamadı: x"), false, D::Hata, "Dosya açılamadı: x", 40},
        {Sonuc{Sonuc::Kind::durdu, {}}, true, D::Duraklatildi, "", 40},
        // Resumed before the transfer noticed the pause: it must run again.
        {Sonuc{Sonuc::Kind::durdu, {}}, false, D::Bekliyor, "", 40},
    };
    for (const Case& c : cases) {
        KuyrukDurumu durum;
        durum.ogeler = {item(1, D::Suruyor, 100, 40)};
        durum.duraklatildi = c.paused;
        sonucu_yaz(durum, 1, c.sonuc);
        sonucu_yaz(durum, 7, Sonuc::hata("gone"));  // a removed item is not touched
        EXPECT_EQ(durum.ogeler[0].durum, c.durum);
        EXPECT_EQ(durum.ogeler[0].mesaj, c.mesaj);
        EXPECT_EQ(durum.ogeler[0].aktarilan, c.aktarilan);
    }
}

TEST(QueueRules, RemainingTimeIsRoundedSaturatedAndOnlyShownWhileItMeansSomething) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t toplam, aktarilan;
        double hiz;
        std::optional<std::uint64_t> eta;
    };
    const std::vector<Case> cases = {
        {1000, 0, 100.0, 10},
        {1000, 250, 100.0, 8},
        {1000, 500, 200.0, 3},  // 2.5 rounds away from zero
        {1000, 900, 1.0, std::nullopt},
        {1000, 1000, 50.0, std::nullopt},
        {1000, 1200, 50.0, std::nullopt},
        {max, 0, 2.0, 9223372036854775808u},
        {10, 0, 1e300, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kalan_sure(c.toplam, c.aktarilan, c.hiz), c.eta) << c.toplam << " " << c.aktarilan << " " << c.hiz;
    }
}

TEST(QueueRules, TheSnapshotSumsFilesOnlyAndNamesTheAskedItem) {
    KuyrukDurumu durum;
    durum.ogeler = {item(1, D::Bitti, 100, 100), item(2, D::Bekliyor, 0, 0, true), item(3, D::Soruluyor, 300, 50)};
    durum.hiz = 25.0;
    durum.soru = 3;
    const KuyrukOzeti ozet = kuyruk_ozeti(durum);
    EXPECT_EQ(ozet.toplam, 400u);
    EXPECT_EQ(ozet.aktarilan, 150u);
    EXPECT_EQ(ozet.eta, 10u);
    ASSERT_TRUE(ozet.soru);
    EXPECT_EQ(*ozet.soru, (std::pair<std::uint64_t, std::string>{3, "oge3"}));
    EXPECT_EQ(ozet.ogeler.size(), 3u);

    durum.ogeler = {item(2, D::Bekliyor, 0, 0, true)};
    EXPECT_FALSE(kuyruk_ozeti(durum).eta);   // a queue of folder entries only
    EXPECT_FALSE(kuyruk_ozeti(durum).soru);  // the asked item is gone
}

TEST(QueueRules, TheRateIsAMovingAverageOfIntervalsLongerThanAThirdOfASecond) {
    KuyrukDurumu durum;
    durum.ogeler = {item(1, D::Suruyor, 10000)};
    EXPECT_FALSE(hiz_ornegi(durum, 1, 500, 0.2, 0));  // too short: progress only
    EXPECT_EQ(durum.ogeler[0].aktarilan, 500u);
    EXPECT_EQ(durum.hiz, 0.0);
    EXPECT_TRUE(hiz_ornegi(durum, 1, 1000, 0.5, 0));
    EXPECT_DOUBLE_EQ(durum.hiz, 2000.0);
    EXPECT_TRUE(hiz_ornegi(durum, 1, 2000, 1.0, 1000));
    EXPECT_DOUBLE_EQ(durum.hiz, 0.3 * 1000.0 + 0.7 * 2000.0);
    EXPECT_TRUE(hiz_ornegi(durum, 1, 100, 1.0, 2000));  // fewer bytes than at the start count as none
    EXPECT_DOUBLE_EQ(durum.hiz, 0.7 * 1700.0);
    EXPECT_TRUE(hiz_ornegi(durum, 9, 100, 1.0, 0));  // a removed item still feeds the session's rate
    EXPECT_EQ(durum.ogeler[0].aktarilan, 100u);
}

// ---- The local walk ----

void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

TEST(LocalWalk, FilesComeInByteOrderWithoutLinksOrEmptyFolders) {
    const testing::TempDir dir("yerel");
    write_file(dir.path() / "a" / "B.txt", "bb");
    write_file(dir.path() / "a" / "a.txt", "a");
    write_file(dir.path() / "a" / "c" / "d.txt", "dddd");
    fs::create_directories(dir.path() / "a" / "bos");
    fs::create_symlink(dir.path() / "a" / "B.txt", dir.path() / "a" / "baglanti");
    fs::create_directory_symlink(dir.path() / "a" / "c", dir.path() / "a" / "klasor-baglantisi");
    write_file(dir.path() / "tek.bin", "123");
    fs::create_symlink(dir.path() / "tek.bin", dir.path() / "ust-baglanti");

    const auto found =
        yerel_ogeleri_topla({(dir.path() / "a").string() + "/", (dir.path() / "tek.bin").string(),
                             (dir.path() / "ust-baglanti").string(), (dir.path() / "yok").string(), "/"});
    std::vector<std::pair<std::string, std::uint64_t>> got;
    for (const YerelOge& oge : found) got.emplace_back(oge.goreli, oge.boyut);
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::uint64_t>>{
                       {"a/B.txt", 2}, {"a/a.txt", 1}, {"a/c/d.txt", 4}, {"tek.bin", 3}}));
    ASSERT_EQ(found.size(), 4u);
    EXPECT_EQ(found[2].yol, dir.path() / "a" / "c" / "d.txt");
    EXPECT_TRUE(yerel_ogeleri_topla({(dir.path() / "a" / "bos").string()}).empty());
}

// ---- The tasks, with the test as the host ----

std::vector<std::uint8_t> pattern(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 7 + 3) & 0xFF);
    return bytes;
}

// Writes a download stream by hand, one 64 KiB piece every `pace`, so that
// a pause finds the body still running.
rt::awaitable<Result<void>> serve_download(quic::Connection host, files::DownloadHeader header,
                                           std::vector<std::uint8_t> content, std::chrono::milliseconds pace) {
    auto opening = files::open_file_stream(std::move(host), proto::StreamKind::Download);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto framing = proto::write_frame(*stream, files::frame_download_header(header));
    if (auto written = co_await std::move(framing); !written) co_return written;
    for (std::size_t at = header.offset; at < content.size(); at += 65536) {
        const std::size_t length = std::min<std::size_t>(65536, content.size() - at);
        auto writing = stream->write_all(std::span(content).subspan(at, length));
        if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
        co_await rt::sleep(pace);
    }
    std::array<std::uint8_t, 32> digest{};
    crypto_hash_sha256(digest.data(), content.data(), content.size());
    auto writing = stream->write_all(digest);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
    auto finishing = stream->finish();
    co_return co_await std::move(finishing);
}

// The session's stream acceptor, for download streams only.
rt::awaitable<void> accept_downloads(quic::Connection viewer, std::shared_ptr<Bekleyenler> pending) {
    const auto executor = co_await rt::asio::this_coro::executor;
    for (;;) {
        auto accepting = viewer.accept_uni();
        Result<quic::RecvStream> stream = co_await std::move(accepting);
        if (!stream) co_return;
        std::array<std::uint8_t, 1> kind{};
        auto reading = stream->read_exact(kind);
        if (auto read = co_await std::move(reading); !read) continue;
        (void)rt::spawn(executor, viewer_download_stream(std::move(*stream), pending));
    }
}

class QueueTasks : public ::testing::Test {
protected:
    void SetUp() override {
        auto connected = runtime_.block_on(norvale::testing::connect_quic_loopback());
        ASSERT_TRUE(connected.has_value()) << connected.error().full_text();
        loop_.emplace(std::move(*connected));
        auto [messages, sent] = rt::mpsc::unbounded<proto::ViewerMsg>();
        auto [events, received] = rt::mpsc::unbounded<KuyrukOlayi>();
        sent_.emplace(std::move(sent));
        events_.emplace(std::move(received));
        // Time limits short enough for the cases that wait them out, long
        // enough that a test's answer on a busy machine comes within them.
        kuyruk_.emplace(kuyrugu_baslat(runtime_.executor(), loop_->viewer, std::move(messages), std::move(events),
                                       KuyrukSureleri{.liste = 1500ms, .yukleme_onayi = 1500ms}));
        (void)rt::spawn(runtime_.executor(), accept_downloads(loop_->viewer, kuyruk_->bekleyenler()));
    }
    void TearDown() override {
        kuyruk_.reset();
        if (loop_) {
            loop_->viewer.close(0, "bitti");
            loop_->host.close(0, "bitti");
        }
        runtime_.shutdown();
    }

    // The next message of kind M the queue sent the host; others are dropped.
    template <class M>
    M next_message() {
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto message = sent_->recv_for(deadline - std::chrono::steady_clock::now());
            if (!message) break;
            if (auto* wanted = std::get_if<M>(&*message)) return std::move(*wanted);
        }
        ADD_FAILURE() << "the queue sent no such message";
        return M{};
    }
    bool nothing_sent(std::chrono::milliseconds within) { return !sent_->recv_for(within).has_value(); }

    // The first snapshot `wanted` accepts; notices are kept in `notices_`.
    template <class Wanted>
    KuyrukOzeti snapshot_until(Wanted wanted) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            auto event = events_->recv_for(deadline - std::chrono::steady_clock::now());
            if (!event) break;
            if (auto* notice = std::get_if<olay::Bildirim>(&*event)) notices_.push_back(*notice);
            auto* ozet = std::get_if<olay::Ozet>(&*event);
            if (ozet != nullptr && wanted(ozet->ozet)) return std::move(ozet->ozet);
        }
        ADD_FAILURE() << "no such snapshot";
        return {};
    }
    static auto states_are(std::vector<D> wanted) {
        return [wanted](const KuyrukOzeti& ozet) { return states(ozet.ogeler) == wanted; };
    }

    void command(KuyrukKomutu komut) { kuyruk_->komut(std::move(komut)); }
    void answer(std::uint64_t id, bool ok, std::string text) {
        hm::RequestResult result{id, ok, std::move(text)};
        EXPECT_TRUE(kuyruk_->bekleyenler()->yanitlar.tamamla(id, result));
    }
    void download(const vm::Download& request, const std::vector<std::uint8_t>& content,
                  std::chrono::milliseconds pace) {
        const files::DownloadHeader header{request.request_id, "x", content.size(), request.offset};
        (void)rt::spawn(runtime_.executor(), serve_download(loop_->host, header, content, pace));
    }
    // A download of `name` into the test folder.
    void queue_download(const std::string& name) {
        command(komut::Indir{{UzakOge{"/uzak/" + name, false, name}}, dir_.path().string()});
    }

    rt::Runtime runtime_{rt::RuntimeOptions{.worker_threads = 2, .blocking_threads = 2}};
    std::optional<norvale::testing::QuicLoopback> loop_;
    std::optional<rt::mpsc::Receiver<proto::ViewerMsg>> sent_;
    std::optional<OlayReceiver> events_;
    std::optional<Kuyruk> kuyruk_;
    std::vector<olay::Bildirim> notices_;
    const testing::TempDir dir_{"kuyruk"};
};

TEST_F(QueueTasks, AListingEndsWithTheListingTheRefusalOrTheTimeLimitAndLeavesNoSlot) {
    struct Case {
        const char* name;
        std::function<void(Bekleyenler&, std::uint64_t)> host;
        std::string expected;  // the error text; empty for the listing
    };
    const std::vector<Case> cases = {
        {"listing",
         [](Bekleyenler& b, std::uint64_t id) {
             hm::DirListing listing{id, "/uzak", "", {{"a.txt", 3, false, 0}}, {}, true};
             EXPECT_TRUE(b.listeler.tamamla(id, listing));
         },
         ""},
        {"refusal",
         [](Bekleyenler& b, std::uint64_t id) {
             hm::RequestResult refused{id, false, "Bu bir klasör değil"};
             EXPECT_TRUE(b.yanitlar.tamamla(id, refused));
         },
         "Bu bir klasör değil"},
        {"closed slot", [](Bekleyenler& b, std::uint64_t id) { b.listeler.al(id); }, "Klasör listesi alınamadı"},
        {"no answer", [](Bekleyenler&, std::uint64_t) {}, "Uzak bilgisayar yanıt vermedi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto listing = rt::spawn(runtime_.executor(), uzak_klasoru_listele(kuyruk_->parcalar(), "/uzak"));
        const auto request = next_message<vm::ListDir>();
        EXPECT_EQ(request.path, "/uzak");
        EXPECT_EQ(request.request_id & 1, 1u);
        c.host(*kuyruk_->bekleyenler(), request.request_id);
        const Result<hm::DirListing> result = runtime_.block_on(listing.join());
        if (c.expected.empty()) {
            ASSERT_TRUE(result.has_value()) << result.error().full_text();
            EXPECT_EQ(result->entries.size(), 1u);
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().full_text(), c.expected);
        }
        EXPECT_FALSE(kuyruk_->bekleyenler()->listeler.bekliyor(request.request_id));
        EXPECT_FALSE(kuyruk_->bekleyenler()->yanitlar.bekliyor(request.request_id));
    }
}

TEST_F(QueueTasks, AnUploadWhoseFolderListingFailsOtherwiseThanNotFoundFailsWithoutWriting) {
    write_file(dir_.path() / "f.txt", "icerik");
    struct Case {
        const char* name;
        std::optional<std::string> refusal;  // none: the host never answers
        std::string mesaj;
    };
    const std::vector<Case> cases = {
        {"refusal", "Bu klasöre erişim yok", "Bu klasöre erişim yok"},
        {"time-out", std::nullopt, "Uzak bilgisayar yanıt vermedi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(komut::Temizle{});
        command(komut::Gonder{{(dir_.path() / "f.txt").string()}, "/uzak"});
        const auto listing = next_message<vm::ListDir>();
        EXPECT_EQ(listing.path, "/uzak");
        if (c.refusal) answer(listing.request_id, false, *c.refusal);
        const auto ozet = snapshot_until(states_are({D::Hata}));
        ASSERT_EQ(ozet.ogeler.size(), 1u);
        EXPECT_EQ(ozet.ogeler[0].mesaj, c.mesaj);
    }
}

TEST_F(QueueTasks, ASelectionWithoutFilesQueuesNothingAndSaysSo) {
    fs::create_directories(dir_.path() / "bos");
    fs::create_symlink("/etc/hostname", dir_.path() / "baglanti");
    command(komut::Gonder{{(dir_.path() / "bos").string(), (dir_.path() / "baglanti").string()}, "/uzak"});
    command(komut::Temizle{});  // its snapshot follows the walk's notice
    const auto ozet = snapshot_until([](const KuyrukOzeti&) { return true; });
    EXPECT_TRUE(ozet.ogeler.empty());
    ASSERT_EQ(notices_.size(), 1u);
    EXPECT_EQ(notices_[0].metin, "Gönderilecek dosya bulunamadı");
}

TEST_F(QueueTasks, WhilePausedNothingStartsAndResumingStartsTheFirstWaitingItem) {
    command(komut::Duraklat{true});
    queue_download("a.bin");
    queue_download("b.bin");
    snapshot_until(states_are({D::Bekliyor, D::Bekliyor}));
    EXPECT_TRUE(nothing_sent(300ms));
    command(komut::Duraklat{false});
    const auto request = next_message<vm::Download>();
    EXPECT_EQ(request.path, "/uzak/a.bin");
    EXPECT_EQ(request.offset, 0u);
}

TEST_F(QueueTasks, RemovingTheAskedItemClosesTheQuestionAndTheNextItemRuns) {
    write_file(dir_.path() / "var.txt", "eski");
    queue_download("var.txt");
    queue_download("yeni.txt");
    const auto asked = snapshot_until(states_are({D::Soruluyor, D::Bekliyor}));
    ASSERT_TRUE(asked.soru);
    EXPECT_EQ(asked.soru->second, "var.txt");
    command(komut::Kaldir{asked.soru->first});
    const auto request = next_message<vm::Download>();
    EXPECT_EQ(request.path, "/uzak/yeni.txt");
    const auto after = snapshot_until(states_are({D::Suruyor}));
    EXPECT_FALSE(after.soru);
}

TEST_F(QueueTasks, AnAnswerForAllFilesIsTakenWithoutAskingAgain) {
    write_file(dir_.path() / "bir.txt", "1");
    write_file(dir_.path() / "iki.txt", "2");
    queue_download("bir.txt");
    queue_download("iki.txt");
    snapshot_until(states_are({D::Soruluyor, D::Bekliyor}));
    command(komut::Cevapla{true, Cakisma::Atla});
    snapshot_until(states_are({D::Atlandi, D::Atlandi}));
    EXPECT_TRUE(nothing_sent(100ms));
}

TEST_F(QueueTasks, AnAnsweredItemRunsAgainSoThatRemovingItStopsItsBody) {
    write_file(dir_.path() / "var.bin", "eski");
    queue_download("var.bin");
    queue_download("sonra.bin");
    const auto asked = snapshot_until(states_are({D::Soruluyor, D::Bekliyor}));
    command(komut::Cevapla{false, Cakisma::UzerineYaz});
    snapshot_until(states_are({D::Suruyor, D::Bekliyor}));
    const auto request = next_message<vm::Download>();
    EXPECT_EQ(request.offset, 0u);
    download(request, pattern(4 << 20), 20ms);
    command(komut::Kaldir{asked.soru->first});
    EXPECT_EQ(next_message<vm::Download>().path, "/uzak/sonra.bin");
    EXPECT_EQ(fs::file_size(dir_.path() / "var.bin"), 4u);  // the old file stays
}

TEST_F(QueueTasks, APausedDownloadResumesFromItsPartialFileEvenWhenResumedBeforeItStopped) {
    const auto content = pattern(3 << 20);
    queue_download("buyuk.bin");
    const auto first = next_message<vm::Download>();
    download(first, content, 10ms);
    snapshot_until(states_are({D::Suruyor}));
    std::this_thread::sleep_for(100ms);
    // Pause and resume at once: the run ends stopped after the resume.
    command(komut::Duraklat{true});
    command(komut::Duraklat{false});
    const auto second = next_message<vm::Download>();
    EXPECT_GT(second.offset, 0u);
    EXPECT_LT(second.offset, content.size());
    download(second, content, 0ms);
    const auto done = snapshot_until(states_are({D::Bitti}));
    EXPECT_EQ(done.aktarilan, content.size());
    std::ifstream in(dir_.path() / "buyuk.bin", std::ios::binary);
    const std::vector<std::uint8_t> got{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    EXPECT_EQ(got, content);
    EXPECT_FALSE(fs::exists(dir_.path() / "buyuk.bin.norvale-parca"));
}

// Without a snapshot per rate sample the window's bar stands still for a
// whole file.
TEST_F(QueueTasks, ARunningDownloadPublishesItsProgressAndRateBeforeItEnds) {
    const auto content = pattern(2 << 20);
    queue_download("orta.bin");
    download(next_message<vm::Download>(), content, 40ms);
    const auto moving = snapshot_until([&](const KuyrukOzeti& ozet) {
        return ozet.ogeler.size() == 1 && ozet.ogeler[0].durum == D::Suruyor && ozet.aktarilan > 0 &&
               ozet.aktarilan < content.size();
    });
    EXPECT_GT(moving.hiz, 0.0);
    EXPECT_TRUE(moving.eta.has_value());
    snapshot_until(states_are({D::Bitti}));
}

TEST_F(QueueTasks, ADownloadStreamForAnotherIdIsNotTakenAndTheItemTimesOut) {
    queue_download("a.bin");
    const auto request = next_message<vm::Download>();
    download(vm::Download{request.request_id + 2, request.path, 0}, pattern(1000), 0ms);
    const auto ozet = snapshot_until(states_are({D::Hata}));
    EXPECT_EQ(ozet.ogeler[0].mesaj, "Uzak bilgisayar yanıt vermedi");
    EXPECT_FALSE(fs::exists(dir_.path() / "a.bin"));
    EXPECT_FALSE(kuyruk_->bekleyenler()->indirmeler.bekliyor(request.request_id));
}

TEST_F(QueueTasks, NamesThatLeaveTheChosenFolderFailTheirItem) {
    for (const std::string name : {"../kacis.txt", "C:x", "a/../../b", "", "a/\x01"}) {
        command(komut::Indir{{UzakOge{"/uzak/x", false, name}}, dir_.path().string()});
    }
    const auto ozet = snapshot_until([](const KuyrukOzeti& o) { return o.ogeler.size() == 5; });
    for (const KuyrukOgesi& oge : ozet.ogeler) {
        EXPECT_EQ(oge.durum, D::Hata);
        EXPECT_EQ(oge.mesaj, "geçersiz yol: " + oge.ad);
    }
    EXPECT_TRUE(nothing_sent(200ms));
}

TEST_F(QueueTasks, AFolderGetsAnItemPerCleanEntryAndNoneForPartialFilesOrForeignNames) {
    command(komut::Indir{{UzakOge{"/uzak/k", true, "k"}}, dir_.path().string()});
    const auto request = next_message<vm::ListDir>();
    EXPECT_EQ(request.path, "/uzak/k");
    hm::DirListing listing{request.request_id, "/uzak/k", "/uzak", {}, {}, true};
    for (const std::string name : {"..", "a/b", "/x", "C:x", ".", "x\x1b", "iyi.txt", "iyi.txt.norvale-parca", "alt"}) {
        listing.entries.push_back({name, 5, name == "alt", 0});
    }
    ASSERT_TRUE(kuyruk_->bekleyenler()->listeler.tamamla(request.request_id, listing));
    const auto ozet = snapshot_until([](const KuyrukOzeti& o) { return o.ogeler.size() == 3; });
    ASSERT_EQ(ozet.ogeler.size(), 3u);
    EXPECT_EQ(ozet.ogeler[1].ad, "k/iyi.txt");
    EXPECT_EQ(ozet.ogeler[1].uzak_yol, "/uzak/k/iyi.txt");
    EXPECT_EQ(ozet.ogeler[1].yerel_yol, (dir_.path() / "k" / "iyi.txt").string());
    EXPECT_EQ(ozet.ogeler[2].ad, "k/alt");
    EXPECT_TRUE(ozet.ogeler[2].klasor);
    EXPECT_EQ(ozet.toplam, 5u);  // the folder entries count for nothing
}

// The next upload stream on the host end: its header, its body read to the end.
rt::awaitable<Result<files::UploadHeader>> accept_upload(quic::Connection host) {
    auto accepting = host.accept_uni();
    Result<quic::RecvStream> stream = co_await std::move(accepting);
    if (!stream) co_return std::unexpected(stream.error());
    std::array<std::uint8_t, 1> kind{};
    auto reading_kind = stream->read_exact(kind);
    if (auto read = co_await std::move(reading_kind); !read) co_return std::unexpected(read.error());
    if (kind[0] != static_cast<std::uint8_t>(proto::StreamKind::FolderUpload)) co_return fail("not an upload");
    auto reading = files::read_upload_header(*stream);
    Result<files::UploadHeader> header = co_await std::move(reading);
    if (!header) co_return header;
    auto draining = stream->read_to_end(1 << 20);
    if (auto body = co_await std::move(draining); !body) co_return std::unexpected(body.error());
    co_return header;
}

TEST_F(QueueTasks, AnUploadResumesTheHostsShorterPartialFileAndAsksOnlyAboutAnExistingTarget) {
    write_file(dir_.path() / "a" / "b" / "c.txt", std::string(1000, 'c'));
    struct Case {
        const char* name;
        std::vector<proto::DirEntry> entries;
        bool asks;
        files::WriteMode mode;
        std::uint64_t offset;
    };
    const std::vector<Case> cases = {
        {"nothing there", {{"c.txt", 9, true, 0}}, false, files::WriteMode::write, 0},
        {"a shorter partial wins over the target",
         {{"c.txt", 1000, false, 0}, {"c.txt.norvale-parca", 400, false, 0}},
         false,
         files::WriteMode::resume,
         400},
        {"a partial as long as the file is not resumed",
         {{"c.txt", 1000, false, 0}, {"c.txt.norvale-parca", 1000, false, 0}},
         true,
         files::WriteMode::keep_both,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        command(komut::Temizle{});
        command(komut::Gonder{{(dir_.path() / "a").string()}, "D:/x"});
        const auto listing = next_message<vm::ListDir>();
        EXPECT_EQ(listing.path, "D:/x/a/b");
        hm::DirListing answer{listing.request_id, listing.path, "", c.entries, {}, true};
        ASSERT_TRUE(kuyruk_->bekleyenler()->listeler.tamamla(listing.request_id, answer));
        auto upload = rt::spawn(runtime_.executor(), accept_upload(loop_->host));
        if (c.asks) {
            snapshot_until(states_are({D::Soruluyor}));
            command(komut::Cevapla{false, Cakisma::YenidenAdlandir});
        }
        const Result<files::UploadHeader> header = runtime_.block_on(upload.join());
        ASSERT_TRUE(header.has_value()) << header.error().full_text();
        EXPECT_EQ(header->folder, "D:/x");
        EXPECT_EQ(header->name, "a/b/c.txt");
        EXPECT_EQ(header->size, 1000u);
        EXPECT_EQ(header->mode, c.mode);
        EXPECT_EQ(header->offset, c.offset);
        this->answer(header->id, true, "Tamam");
        snapshot_until(states_are({D::Bitti}));
    }
}

TEST_F(QueueTasks, TheHostsAnswerToAnUploadDecidesItsOutcome) {
    write_file(dir_.path() / "f.txt", "icerik");
    struct Case {
        std::optional<std::pair<bool, std::string>> answer;  // none: the host never answers
        D durum;
        std::string mesaj;
    };
    const std::vector<Case> cases = {
        {std::pair{true, std::string("Tamam")}, D::Bitti, ""},
        {std::pair{false, std::string(proto::skipped_text)}, D::Atlandi, "Atlandı"},
        {std::pair{false, std::string("Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı")}, D::Hata,
         "Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı"},
        {std::nullopt, D::Hata, "Uzak bilgisayar yüklemeyi onaylamadı"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mesaj);
        command(komut::Temizle{});
        command(komut::Gonder{{(dir_.path() / "f.txt").string()}, "/uzak"});
        const auto listing = next_message<vm::ListDir>();
        answer(listing.request_id, false, std::string(proto::not_found_text));  // a plain write follows
        const Result<files::UploadHeader> header = runtime_.block_on(accept_upload(loop_->host));
        ASSERT_TRUE(header.has_value()) << header.error().full_text();
        EXPECT_EQ(header->mode, files::WriteMode::write);
        if (c.answer) answer(header->id, c.answer->first, c.answer->second);
        const auto ozet = snapshot_until(states_are({c.durum}));
        EXPECT_EQ(ozet.ogeler[0].mesaj, c.mesaj);
        EXPECT_FALSE(kuyruk_->bekleyenler()->yanitlar.bekliyor(header->id));
    }
}

// ---- The session's relay and its download-stream task ----

TEST(FileLogTask, SnapshotsAndNoticesReachTheWindowWithARepaintAndFinishedFilesOnlyTheLog) {
    rt::Runtime runtime(rt::RuntimeOptions{.worker_threads = 1, .blocking_threads = 1});
    auto [events, received] = rt::mpsc::unbounded<KuyrukOlayi>();
    auto [window, shown] = rt::mpsc::unbounded<viewer::ViewerEvent>();
    auto repaints = std::make_shared<std::atomic<int>>(0);
    auto log = std::make_shared<gunluk::SessionFileLog>();
    auto relay = rt::spawn(runtime.executor(),
                           viewer_file_log_task(std::move(received), log,
                                                viewer::EventSink{std::move(window), [repaints] { ++*repaints; }}));
    KuyrukOzeti ozet;
    ozet.toplam = 7;
    events.send(olay::Ozet{ozet});
    events.send(olay::Kaydet{{"a.txt", 5, true}});
    events.send(olay::Bildirim{"Gönderilecek dosya bulunamadı"});
    { const OlaySender gone = std::move(events); }
    EXPECT_TRUE(runtime.block_on(relay.join()).has_value());  // ends with its senders

    std::vector<viewer::ViewerEvent> got;
    while (auto event = shown.try_recv()) got.push_back(std::move(*event));
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(std::get<viewer::viewer_event::QueueSnapshot>(got[0]).snapshot.toplam, 7u);
    // A notice, not a failed request: the remote pane keeps no error for it.
    EXPECT_EQ(std::get<viewer::viewer_event::Info>(got[1]).text, "Gönderilecek dosya bulunamadı");
    EXPECT_EQ(repaints->load(), 2);
    const auto files = gunluk::file_log_snapshot(*log);
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0].ad, "a.txt");
    EXPECT_EQ(files[0].boyut, 5u);
    EXPECT_TRUE(files[0].giden);
}

// Opens a download stream on the host end and writes `bytes` after its kind byte.
rt::awaitable<Result<void>> raw_download_stream(quic::Connection host, std::vector<std::uint8_t> bytes) {
    auto opening = files::open_file_stream(std::move(host), proto::StreamKind::Download);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto writing = stream->write_all(bytes);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
    auto finishing = stream->finish();
    co_return co_await std::move(finishing);
}

TEST_F(QueueTasks, BadOrUnclaimedDownloadStreamsAreDroppedWithADebugLine) {
    ASSERT_TRUE(log::open_file(dir_.path() / "norvale.log", 1 << 20).has_value());
    log::set_filter(log::Filter::parse("debug"));
    const std::vector<std::uint8_t> oversized{0x04, 0x00, 0x00, 0x01};
    auto unclaimed = files::frame_download_header({5, "x", 0, 0});
    ASSERT_TRUE(unclaimed.has_value());
    for (const auto& bytes : {oversized, *unclaimed}) {
        EXPECT_TRUE(runtime_.block_on(raw_download_stream(loop_->host, bytes)).has_value());
    }
    const auto shows = [&](const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(dir_.path() / "norvale.log");
            const std::string written{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            if (written.find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    };
    EXPECT_TRUE(shows("indirme başlığı okunamadı: çerçeve çok büyük: 67108865"));
    EXPECT_TRUE(shows("beklenmeyen indirme akışı atıldı"));
    log::set_filter(log::Filter::parse("info"));
}

}  // namespace
}  // namespace norvale::kuyruk
