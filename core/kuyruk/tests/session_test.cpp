// The transfer queue in a real session: the real host with its file
// services on 127.0.0.1, the real viewer session with the queue plugged into
// its seam, driven by the window's queue commands and watched through its
// snapshots. A hostile host answers listings and downloads as no real host
// would.
#include <sodium.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/body.hpp"
#include "core/files/host_files.hpp"
#include "core/files/records.hpp"
#include "core/viewer/features.hpp"
#include "core/viewer/viewer.hpp"
#include "proto/frame.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/queue_session.hpp"

namespace norvale::kuyruk {
namespace {

using testing::HostFilesFeatures;
using testing::HostServices;
using testing::QueueViewerServices;

namespace fs = std::filesystem;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
namespace ve = viewer::viewer_event;
using namespace std::chrono_literals;
using D = OgeDurumu;
using Bytes = std::vector<std::uint8_t>;

Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + seed + i / 4096) & 0xFF);
    return bytes;
}

void put_bytes(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Lists every folder with names that point outside it, and answers a
// download with a stream that names another request.
class HostileFeatures : public host::SessionFeatures {
public:
    HostileFeatures(rt::Executor executor, host::SessionContext context)
        : SessionFeatures(context), executor_(std::move(executor)) {}
    void file_request(proto::ViewerMsg request) override {
        if (const auto* list = std::get_if<vm::ListDir>(&request)) {
            hm::DirListing listing{list->request_id, list->path, "", {}, {}, true};
            for (const std::string name : {"..", "../kacis.txt", "/tmp/kacis.txt", "a/b.txt", "C:kacis", "iyi.txt"}) {
                listing.entries.push_back({name, 3, false, 0});
            }
            context().messages.send(std::move(listing));
        } else if (const auto* download = std::get_if<vm::Download>(&request)) {
            const files::DownloadHeader header{download->request_id + 2, "../../kacis.txt", 3, 0};
            (void)rt::spawn(executor_, send_stream(context().connection, header));
        }
    }

private:
    static rt::awaitable<void> send_stream(quic::Connection connection, files::DownloadHeader header) {
        auto opening = files::open_file_stream(std::move(connection), proto::StreamKind::Download);
        Result<quic::SendStream> stream = co_await std::move(opening);
        if (!stream) co_return;
        auto framing = proto::write_frame(*stream, files::frame_download_header(header));
        (void)co_await std::move(framing);
        const Bytes body(3 + 32, 0x41);
        auto writing = stream->write_all(body);
        (void)co_await std::move(writing);
    }
    rt::Executor executor_;
};

class QueueSession : public host::testing::HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        kok_ = temp_root / "kok";
        yerel_ = temp_root / "yerel";
        inen_ = temp_root / "inen";
        disari_ = temp_root / "disari";
        for (const auto& folder : {kok_, yerel_, inen_, disari_}) fs::create_directories(folder);
    }
    void TearDown() override {
        viewer_.reset();
        HostTest::TearDown();
    }

    // A host browsing kok_ and a viewer session with the queue, ready for
    // queue commands.
    template <class Features = HostFilesFeatures>
    void connect() {
        session_services = std::make_shared<HostServices<Features>>(host_runtime);
        start([this](config::Config& c) {
            c.perms_unattended = norvale::testing::every_perm;
            c.browse_roots = {kok_.string()};
        });
        config::Config settings;
        settings.display_name = "test-izleyici";
        viewer::ViewerOptions options;
        options.password = control().one_time_password();
        // Listings and download streams get 10 s: a loaded machine running
        // the whole suite has taken over two for one.
        viewer_.emplace(viewer::start_viewer(
            host_runtime->executor(), home_dir, settings,
            config::parse_target("127.0.0.1:" + std::to_string(side_door_port)), options, [] {},
            std::make_shared<QueueViewerServices>(host_runtime->executor(),
                                                  KuyrukSureleri{.liste = 10s, .yukleme_onayi = 20s})));
        for (;;) {
            auto event = next_event();
            if (!event) return;
            if (const auto* allowed = std::get_if<ve::FileBrowseAllowed>(&*event); allowed && allowed->allowed) return;
        }
    }

    std::optional<viewer::ViewerEvent> next_event(std::chrono::milliseconds limit = 30s) {
        auto event = viewer_->events.recv_for(limit);
        if (!event) {
            ADD_FAILURE() << "no event from the viewer session";
            return std::nullopt;
        }
        if (const auto* ended = std::get_if<ve::Ended>(&*event)) ADD_FAILURE() << "session ended: " << ended->text;
        if (const auto* notice = std::get_if<ve::RequestRefused>(&*event)) notices_.push_back(notice->text);
        return std::move(*event);
    }

    template <class Wanted>
    KuyrukOzeti snapshot_until(Wanted wanted) {
        for (;;) {
            auto event = next_event();
            if (!event) return {};
            auto* snapshot = std::get_if<ve::QueueSnapshot>(&*event);
            if (snapshot != nullptr && wanted(snapshot->snapshot)) return std::move(snapshot->snapshot);
        }
    }
    // Every item ended, none waiting or running.
    KuyrukOzeti settled(std::size_t items) {
        return snapshot_until([items](const KuyrukOzeti& o) {
            return o.ogeler.size() == items && std::ranges::all_of(o.ogeler, [](const KuyrukOgesi& oge) {
                       return oge.durum == D::Bitti || oge.durum == D::Atlandi || oge.durum == D::Hata;
                   });
        });
    }
    static auto state_of(std::string ad, D durum) {
        return [ad = std::move(ad), durum](const KuyrukOzeti& o) {
            return std::ranges::any_of(o.ogeler,
                                       [&](const KuyrukOgesi& oge) { return oge.ad == ad && oge.durum == durum; });
        };
    }
    static const KuyrukOgesi& item(const KuyrukOzeti& ozet, std::string_view ad) {
        const auto found = std::ranges::find(ozet.ogeler, ad, &KuyrukOgesi::ad);
        EXPECT_NE(found, ozet.ogeler.end()) << ad;
        static const KuyrukOgesi none;
        return found == ozet.ogeler.end() ? none : *found;
    }

    void command(KuyrukKomutu komut) {
        viewer::send_viewer_command(viewer_->commands, viewer::viewer_command::Queue{std::move(komut)});
    }
    void download(const std::string& name, bool folder = false) {
        command(komut::Indir{{UzakOge{(kok_ / name).string(), folder, name}}, inen_.string()});
    }
    void upload(const std::string& name) { command(komut::Gonder{{(yerel_ / name).string()}, kok_.string()}); }

    fs::path kok_, yerel_, inen_, disari_;
    std::optional<viewer::ViewerHandle> viewer_;
    std::vector<std::string> notices_;
};

TEST_F(QueueSession, FilesAndFoldersGoBothWaysWithTheirContents) {
    const std::vector<std::pair<std::string, Bytes>> files = {{"a/B.txt", pattern(300000, 1)},
                                                              {"a/a.txt", pattern(10, 2)},
                                                              {"a/c/d.txt", pattern(0)},
                                                              {"tek.bin", pattern(1 << 20, 3)}};
    for (const auto& [name, content] : files) put_bytes(yerel_ / name, content);
    connect();

    // The host has no folder a yet: its listing is not found and the upload writes plainly.
    command(komut::Gonder{{(yerel_ / "a").string(), (yerel_ / "tek.bin").string()}, kok_.string()});
    const auto sent = settled(4);
    for (const auto& [name, content] : files) {
        EXPECT_EQ(item(sent, name).durum, D::Bitti) << item(sent, name).mesaj;
        EXPECT_EQ(bytes_of(kok_ / name), content) << name;
    }
    EXPECT_EQ(sent.toplam, sent.aktarilan);

    command(komut::Temizle{});
    command(komut::Indir{
        {UzakOge{(kok_ / "a").string(), true, "a"}, UzakOge{(kok_ / "tek.bin").string(), false, "tek.bin"}},
        inen_.string()});
    const auto got = settled(6);  // a, tek.bin, and a's B.txt, a.txt, c, c/d.txt
    for (const auto& oge : got.ogeler) EXPECT_EQ(oge.durum, D::Bitti) << oge.ad << ": " << oge.mesaj;
    for (const auto& [name, content] : files) EXPECT_EQ(bytes_of(inen_ / name), content) << name;
    EXPECT_EQ(got.toplam, 300000u + 10u + (1u << 20));
    EXPECT_TRUE(notices_.empty()) << notices_.front();
}

TEST_F(QueueSession, ADownloadResumesFromItsPartialFileWhoseBytesTheDigestChecks) {
    const Bytes content = pattern(3 << 20, 5);
    put_bytes(kok_ / "r.bin", content);
    Bytes partial(content.begin(), content.begin() + (1 << 20));
    partial[1000] ^= 0x20;  // what reached the disk earlier is damaged
    put_bytes(inen_ / "r.bin.norvale-parca", partial);
    connect();

    download("r.bin");
    const auto failed = settled(1);
    EXPECT_EQ(failed.ogeler[0].mesaj, "SHA-256 doğrulaması başarısız; dosya bozuk geldi ve silindi");
    EXPECT_FALSE(fs::exists(inen_ / "r.bin.norvale-parca"));
    EXPECT_FALSE(fs::exists(inen_ / "r.bin"));

    // A sound partial file is continued after its last byte.
    put_bytes(inen_ / "r.bin.norvale-parca", Bytes(content.begin(), content.begin() + (1 << 20)));
    command(komut::Yeniden{failed.ogeler[0].id});
    const auto done = snapshot_until(state_of("r.bin", D::Bitti));
    EXPECT_EQ(done.ogeler[0].boyut, content.size());
    EXPECT_EQ(bytes_of(inen_ / "r.bin"), content);
    EXPECT_FALSE(fs::exists(inen_ / "r.bin.norvale-parca"));
}

TEST_F(QueueSession, APartialFileLongerThanTheHostsFileIsDroppedSoTheRetryStartsAfresh) {
    const Bytes content = pattern(5000, 6);
    put_bytes(kok_ / "k.bin", content);
    put_bytes(inen_ / "k.bin.norvale-parca", pattern(8000, 6));
    connect();

    download("k.bin");
    const auto refused = settled(1);
    EXPECT_EQ(refused.ogeler[0].mesaj, "Yarım kalan indirme bu dosyaya uymuyor; baştan başlatın");
    EXPECT_FALSE(fs::exists(inen_ / "k.bin.norvale-parca"));
    command(komut::Yeniden{refused.ogeler[0].id});
    snapshot_until(state_of("k.bin", D::Bitti));
    EXPECT_EQ(bytes_of(inen_ / "k.bin"), content);
}

// Paused once the host holds some of the body; when `corrupt`, one byte of
// the host's partial file is changed before resuming: only a resume that
// hashes what the host holds can notice.
TEST_F(QueueSession, APausedUploadResumesFromTheHostsPartialFileWhoseBytesTheDigestChecks) {
    const Bytes content = pattern(192 << 20, 7);
    put_bytes(yerel_ / "buyuk.bin", content);
    connect();
    const fs::path partial = kok_ / "buyuk.bin.norvale-parca";
    for (const bool corrupt : {false, true}) {
        SCOPED_TRACE(corrupt ? "corrupted" : "intact");
        fs::remove(kok_ / "buyuk.bin");
        command(komut::Temizle{});
        upload("buyuk.bin");
        ASSERT_TRUE(host::testing::eventually([&] {
            std::error_code missing;
            const auto size = fs::file_size(partial, missing);
            return !missing && size > 0;
        }));
        command(komut::Duraklat{true});
        const auto paused = snapshot_until(state_of("buyuk.bin", D::Duraklatildi));
        EXPECT_TRUE(paused.duraklatildi);
        const auto held = fs::file_size(partial);
        EXPECT_GT(held, 0u);
        EXPECT_LT(held, content.size());
        EXPECT_FALSE(fs::exists(kok_ / "buyuk.bin"));
        if (corrupt) {
            std::fstream file(partial, std::ios::in | std::ios::out | std::ios::binary);
            file.seekp(static_cast<std::streamoff>(held / 2));
            file.put(static_cast<char>(content[held / 2] ^ 0x01));
        }

        command(komut::Duraklat{false});
        if (corrupt) {
            const auto failed = snapshot_until(state_of("buyuk.bin", D::Hata));
            EXPECT_EQ(item(failed, "buyuk.bin").mesaj, "SHA-256 doğrulaması başarısız; dosya bozuk geldi ve silindi");
            EXPECT_FALSE(fs::exists(partial));
            EXPECT_FALSE(fs::exists(kok_ / "buyuk.bin"));
        } else {
            const auto done = snapshot_until(state_of("buyuk.bin", D::Bitti));
            EXPECT_EQ(done.aktarilan, content.size());
            EXPECT_EQ(bytes_of(kok_ / "buyuk.bin"), content);
        }
    }
}

TEST_F(QueueSession, AnExistingTargetIsSkippedReplacedOrKeptBesideAsAnswered) {
    struct Case {
        std::string name;
        bool upload;
        Cakisma karar;
        D durum;
        std::string kept_name;  // where the new copy lies
    };
    const std::vector<Case> cases = {
        {"atla.txt", true, Cakisma::Atla, D::Atlandi, ""},
        {"yaz.txt", true, Cakisma::UzerineYaz, D::Bitti, "yaz.txt"},
        {"ikisi.txt", true, Cakisma::YenidenAdlandir, D::Bitti, "ikisi (1).txt"},
        {"atla.bin", false, Cakisma::Atla, D::Atlandi, ""},
        {"yaz.bin", false, Cakisma::UzerineYaz, D::Bitti, "yaz.bin"},
        {"ikisi.bin", false, Cakisma::YenidenAdlandir, D::Bitti, "ikisi (1).bin"},
    };
    const Bytes old_bytes = pattern(40, 9);
    const Bytes new_bytes = pattern(70000, 10);
    for (const Case& c : cases) {
        put_bytes((c.upload ? yerel_ : kok_) / c.name, new_bytes);
        put_bytes((c.upload ? kok_ : inen_) / c.name, old_bytes);
    }
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.upload ? upload(c.name) : download(c.name);
        const auto asked = snapshot_until(state_of(c.name, D::Soruluyor));
        ASSERT_TRUE(asked.soru);
        EXPECT_EQ(asked.soru->second, c.name);
        command(komut::Cevapla{false, c.karar});
        const auto ended = snapshot_until(state_of(c.name, c.durum));
        EXPECT_EQ(item(ended, c.name).mesaj, c.durum == D::Atlandi ? "Atlandı" : "");
        const fs::path folder = c.upload ? kok_ : inen_;
        if (!c.kept_name.empty()) {
            EXPECT_EQ(bytes_of(folder / c.kept_name), new_bytes);
        }
        if (c.kept_name != c.name) {
            EXPECT_EQ(bytes_of(folder / c.name), old_bytes);
        }
    }
}

TEST_F(QueueSession, ALocalTargetOrPartialFileThatIsALinkIsNeverFollowed) {
    put_bytes(kok_ / "hedef.txt", pattern(100, 11));
    put_bytes(kok_ / "parca.txt", pattern(100, 12));
    const Bytes outside = pattern(10, 13);
    put_bytes(disari_ / "dokunma.txt", outside);
    fs::create_symlink(disari_ / "dokunma.txt", inen_ / "hedef.txt");
    fs::create_symlink(disari_ / "dokunma.txt", inen_ / "parca.txt.norvale-parca");
    connect();

    download("hedef.txt");
    snapshot_until(state_of("hedef.txt", D::Soruluyor));  // the link is an existing target
    command(komut::Cevapla{false, Cakisma::UzerineYaz});
    snapshot_until(state_of("hedef.txt", D::Bitti));
    EXPECT_FALSE(fs::is_symlink(inen_ / "hedef.txt"));
    EXPECT_EQ(bytes_of(inen_ / "hedef.txt"), pattern(100, 11));

    download("parca.txt");
    const auto failed = snapshot_until(state_of("parca.txt", D::Hata));
    EXPECT_TRUE(item(failed, "parca.txt").mesaj.starts_with("Dosya oluşturulamadı")) << item(failed, "parca.txt").mesaj;
    EXPECT_EQ(bytes_of(disari_ / "dokunma.txt"), outside);
    EXPECT_FALSE(fs::exists(inen_ / "parca.txt"));
}

TEST_F(QueueSession, AHostileHostsNamesAndStreamsWriteNothingOutsideTheChosenFolder) {
    connect<HostileFeatures>();
    download("uzak", true);
    const auto ozet = snapshot_until(state_of("uzak/iyi.txt", D::Hata));
    std::vector<std::string> names;
    for (const auto& oge : ozet.ogeler) names.push_back(oge.ad);
    EXPECT_EQ(names, (std::vector<std::string>{"uzak", "uzak/iyi.txt"}));
    // Its stream names another request: it is not taken.
    EXPECT_EQ(item(ozet, "uzak/iyi.txt").mesaj, "Uzak bilgisayar yanıt vermedi");
    std::vector<fs::path> written;
    for (const auto& entry : fs::recursive_directory_iterator(temp_root)) {
        if (entry.path().filename().string().find("kacis") != std::string::npos) written.push_back(entry.path());
    }
    EXPECT_TRUE(written.empty());
    EXPECT_TRUE(fs::is_empty(inen_ / "uzak") || !fs::exists(inen_ / "uzak"));
}

}  // namespace
}  // namespace norvale::kuyruk
