// The viewer's file-list transfers on a real QUIC connection over 127.0.0.1:
// the test plays the host's end of each stream, reading what the viewer
// sends and sending lists, hostile ones too, for it to receive.
#include "core/files/viewer_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/files/browser.hpp"
#include "core/gunluk/gunluk.hpp"
#include "proto/codec.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/time.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/temp_dir.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;
namespace ve = viewer::viewer_event;
namespace vm = proto::viewer_msg;
using namespace std::chrono_literals;
using proto::Bytes;
using proto::FileListKind;

constexpr std::uint64_t four_gib = 0x100000000;

Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
    return bytes;
}

void put(const fs::path& path, const Bytes& bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A file of `size` bytes that takes no room (a hole).
void put_sparse(const fs::path& path, std::uint64_t size) {
    put(path, {});
    fs::resize_file(path, size);
}

Bytes slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the host's end reads of a list stream the viewer opened.
struct HostRead {
    proto::ClipboardFileList list;
    Bytes contents;
};

class ViewerClipboardFilesTest : public ::testing::Test {
protected:
    void SetUp() override { ::setenv("NORVALE_DOWNLOADS", (dir_.path() / "gelen").c_str(), 1); }
    void TearDown() override { ::unsetenv("NORVALE_DOWNLOADS"); }

    fs::path downloads() const { return dir_.path() / "gelen"; }
    fs::path local() const { return dir_.path() / "yerel"; }

    // Runs `test` with the session's files on the viewer end of a fresh
    // connection; `host` is the other end.
    void run(std::function<rt::awaitable<void>()> test) {
        const Result<void> outcome = runtime_.block_on([&]() -> rt::awaitable<void> {
            auto connecting = testing::connect_quic_loopback();
            Result<testing::QuicLoopback> loop = co_await std::move(connecting);
            EXPECT_TRUE(loop.has_value()) << loop.error().full_text();
            if (!loop) co_return;
            loop_ = &*loop;
            auto [messages, sent] = rt::mpsc::unbounded<proto::ViewerMsg>();
            auto [events, shown] = rt::mpsc::unbounded<viewer::ViewerEvent>();
            sent_.emplace(std::move(sent));
            shown_.emplace(std::move(shown));
            const viewer::SessionContext context{.connection = loop->viewer,
                                                 .messages = std::move(messages),
                                                 .sink = {std::move(events), nullptr},
                                                 .file_log = file_log_,
                                                 .paste_failed = paste_failed_};
            files_.emplace(runtime_.executor(), context);
            auto testing = test();
            co_await std::move(testing);
            files_.reset();
            loop_ = nullptr;
        }());
        ASSERT_TRUE(outcome.has_value()) << outcome.error().full_text();
    }

    // The next list stream the viewer opened, read to its end (or as far as
    // `read_contents` allows; 0 reads none and stops the stream).
    rt::awaitable<Result<HostRead>> host_reads(std::size_t read_contents = SIZE_MAX,
                                               std::function<void()> after_list = nullptr) {
        auto accepting = loop_->host.accept_uni();
        Result<quic::RecvStream> stream = co_await std::move(accepting);
        if (!stream) co_return std::unexpected(stream.error());
        std::array<std::uint8_t, 1> kind{};
        auto reading_kind = stream->read_exact(kind);
        if (auto read = co_await std::move(reading_kind); !read) co_return std::unexpected(read.error());
        EXPECT_EQ(kind[0], 2);
        auto reading_list = proto::read_clipboard_file_list(*stream);
        Result<proto::ClipboardFileList> list = co_await std::move(reading_list);
        if (!list) co_return std::unexpected(list.error());
        if (after_list) after_list();
        HostRead got{std::move(*list), {}};
        if (read_contents == 0) {
            auto stopping = stream->stop(0);
            (void)co_await std::move(stopping);
            co_return got;
        }
        auto reading = stream->read_to_end(read_contents);
        Result<Bytes> contents = co_await std::move(reading);
        if (!contents) co_return std::unexpected(contents.error());
        got.contents = std::move(*contents);
        co_return got;
    }

    // Sends `list` and `contents` on a new stream (reset instead of finished
    // when `cut`) and hands the viewer's end to the receiver.
    rt::awaitable<void> host_sends(const proto::ClipboardFileList& list, const Bytes& contents, bool cut = false) {
        auto opening = loop_->host.open_uni();
        Result<quic::SendStream> stream = co_await std::move(opening);
        EXPECT_TRUE(stream.has_value());
        if (!stream) co_return;
        Bytes bytes{2};
        const Result<Bytes> frame = proto::frame_message(list);
        bytes.insert(bytes.end(), frame->begin(), frame->end());
        bytes.insert(bytes.end(), contents.begin(), contents.end());
        auto writing = stream->write_all(bytes);
        (void)co_await std::move(writing);
        auto accepting = loop_->viewer.accept_uni();
        Result<quic::RecvStream> received = co_await std::move(accepting);
        EXPECT_TRUE(received.has_value());
        if (!received) co_return;
        std::array<std::uint8_t, 1> kind{};
        auto reading_kind = received->read_exact(kind);
        (void)co_await std::move(reading_kind);
        files_->receive(std::move(*received));
        if (cut) {
            co_await rt::sleep(200ms);  // the first bytes are in
            auto resetting = stream->reset(0);
            (void)co_await std::move(resetting);
        } else {
            auto finishing = stream->finish();
            (void)co_await std::move(finishing);
        }
    }

    // The next `Info` the window was given; the progress before it is kept
    // in `progress_`.
    rt::awaitable<std::string> next_info() {
        for (;;) {
            auto waiting = rt::timeout(20s, shown_->recv());
            auto event = co_await std::move(waiting);
            if (!event || !*event) co_return "(no Info)";
            if (auto* info = std::get_if<ve::Info>(&**event)) co_return info->text;
            if (auto* progress = std::get_if<ve::FileProgress>(&**event)) progress_.push_back(*progress);
        }
    }

    // The next message queued for the host; the answer to a received list
    // is queued after its `Info`.
    rt::awaitable<std::optional<proto::ViewerMsg>> next_message() {
        auto waiting = rt::timeout(20s, sent_->recv());
        auto message = co_await std::move(waiting);
        if (!message) co_return std::nullopt;
        co_return std::move(*message);
    }

    // The messages queued for the host so far.
    std::vector<proto::ViewerMsg> messages_so_far() {
        std::vector<proto::ViewerMsg> out;
        while (auto message = sent_->try_recv()) out.push_back(std::move(*message));
        return out;
    }

    testing::TempDir dir_{"norvale-viewer-lists"};
    rt::Runtime runtime_{{.worker_threads = 2, .blocking_threads = 2}};
    std::shared_ptr<gunluk::SessionFileLog> file_log_ = std::make_shared<gunluk::SessionFileLog>();
    std::shared_ptr<std::atomic<bool>> paste_failed_ = std::make_shared<std::atomic<bool>>(false);
    testing::QuicLoopback* loop_ = nullptr;
    std::optional<ViewerClipboardFiles> files_;
    std::optional<rt::mpsc::Receiver<proto::ViewerMsg>> sent_;
    std::optional<rt::mpsc::Receiver<viewer::ViewerEvent>> shown_;
    std::vector<ve::FileProgress> progress_;
};

// Folders, nested files and an empty file go out in walk order with their
// bytes after the list; the last progress has the whole total.
TEST_F(ViewerClipboardFilesTest, LocalFilesAreSentAsOneList) {
    const Bytes a = pattern(300 * 1024 + 5);
    const Bytes b = pattern(17, 9);
    put(local() / "docs" / "b.txt", b);
    put(local() / "docs" / "alt" / "bos.txt", {});
    fs::create_directories(local() / "docs" / "yalniz");
    put(local() / "a.bin", a);
    run([&]() -> rt::awaitable<void> {
        files_->send_files({(local() / "a.bin").string(), (local() / "docs").string()}, true, 77);
        auto reading = host_reads();
        Result<HostRead> got = co_await std::move(reading);
        EXPECT_TRUE(got.has_value()) << got.error().full_text();
        if (!got) co_return;
        EXPECT_EQ(got->list, (proto::ClipboardFileList{
                                 .id = 77,
                                 .kind = FileListKind::SendFiles,
                                 .roots = {"a.bin", "docs"},
                                 .entries = {{"a.bin", a.size(), false},
                                             {"docs", 0, true},
                                             {"docs/alt", 0, true},
                                             {"docs/alt/bos.txt", 0, false},
                                             {"docs/b.txt", b.size(), false},
                                             {"docs/yalniz", 0, true}},
                             }));
        Bytes expected = a;
        expected.insert(expected.end(), b.begin(), b.end());
        EXPECT_EQ(got->contents, expected);
        for (int i = 0; i < 100 && (progress_.empty() || !progress_.back().path.empty()); ++i) {
            auto waiting = rt::timeout(1s, shown_->recv());
            auto event = co_await std::move(waiting);
            if (event && *event) {
                if (auto* progress = std::get_if<ve::FileProgress>(&**event)) progress_.push_back(*progress);
            }
        }
        EXPECT_FALSE(progress_.empty());
        if (progress_.empty()) co_return;
        EXPECT_EQ(progress_.front().name, "2 öğe");
        EXPECT_EQ(progress_.front().path, "a.bin");
        EXPECT_TRUE(progress_.front().outgoing);
        EXPECT_EQ(progress_.back().path, "");
        EXPECT_EQ(progress_.back().done, a.size() + b.size());
        EXPECT_EQ(progress_.back().total, a.size() + b.size());
    });
    EXPECT_FALSE(paste_failed_->load());
}

// A paste is limited to 4 GiB (exactly 4 GiB passes), an explicit send is
// not; every failure is shown, and only a failed paste sets the flag.
TEST_F(ViewerClipboardFilesTest, SizeLimitAndFailuresOfUploads) {
    put_sparse(local() / "tam" / "buyuk.bin", four_gib);
    put_sparse(local() / "fazla" / "buyuk.bin", four_gib - 1);
    put(local() / "fazla" / "bir.bin", {7, 7});
    fs::create_directories(local() / "bos");
    const struct {
        std::string folder;
        bool send;
        std::optional<std::string> failure;  // none: the list reaches the host
    } cases[] = {
        {"tam", false, std::nullopt},
        {"fazla", false, "Dosya gönderilemedi: Panodaki dosyalar çok büyük (4294 MB); 'Dosya gönder' kullanın"},
        {"fazla", true, std::nullopt},
        {"yok", false, "Dosya gönderilemedi: No such file or directory"},
        {"yok", true, "Dosya gönderilemedi: No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder + (c.send ? " sent" : " pasted"));
        paste_failed_->store(false);
        run([&]() -> rt::awaitable<void> {
            files_->send_files({(local() / c.folder).string()}, c.send, 5);
            if (c.failure) {
                const std::string shown = co_await next_info();
                EXPECT_TRUE(shown.starts_with(*c.failure)) << shown;
                co_return;
            }
            auto reading = host_reads(0);
            Result<HostRead> got = co_await std::move(reading);
            EXPECT_TRUE(got.has_value()) << got.error().full_text();
            if (!got) co_return;
            std::uint64_t total = 0;
            for (const proto::FileListEntry& entry : got->list.entries) total += entry.size;
            EXPECT_EQ(total, c.folder == "tam" ? four_gib : four_gib + 1);
            const std::string stopped = co_await next_info();  // the host stopped the stream at once
            EXPECT_TRUE(stopped.starts_with("Dosya gönderilemedi: ")) << stopped;
        });
        EXPECT_EQ(paste_failed_->load(), !c.send);
    }
}

TEST_F(ViewerClipboardFilesTest, NothingToSendIsRefused) {
    fs::create_directories(local());
    fs::create_symlink("/etc/hostname", local() / "bag");
    for (const bool send : {false, true}) {
        paste_failed_->store(false);
        run([&]() -> rt::awaitable<void> {
            files_->send_files({(local() / "bag").string()}, send, 6);
            const std::string shown = co_await next_info();
            EXPECT_EQ(shown, "Dosya gönderilemedi: gönderilecek dosya yok");
        });
        EXPECT_EQ(paste_failed_->load(), !send);
    }
}

// A file that is shorter than the walk found fails the upload; the host's
// end sees the stream reset.
TEST_F(ViewerClipboardFilesTest, AFileThatShrankFailsTheUpload) {
    put_sparse(local() / "once.bin", 32 << 20);
    put(local() / "kisalan.txt", pattern(4096));
    run([&]() -> rt::awaitable<void> {
        files_->send_files({(local() / "once.bin").string(), (local() / "kisalan.txt").string()}, true, 8);
        auto reading = host_reads(SIZE_MAX, [&] { fs::resize_file(local() / "kisalan.txt", 100); });
        Result<HostRead> got = co_await std::move(reading);
        EXPECT_FALSE(got.has_value());
        const std::string shown = co_await next_info();
        EXPECT_EQ(shown, "Dosya gönderilemedi: dosya okunurken kısaldı: " + (local() / "kisalan.txt").string());
    });
}

// A pasted list lands in "Pano/<id>" and goes on the clipboard's list; a
// sent one in the download folder under free numbered names; both are
// answered and logged.
TEST_F(ViewerClipboardFilesTest, ReceivedListsLandInTheDownloadFolder) {
    const Bytes rapor = pattern(70000);
    const proto::ClipboardFileList pasted{
        .id = 0x1f,
        .kind = FileListKind::ClipboardFiles,
        .roots = {"docs", "bos.txt", "yalniz"},
        .entries = {{"docs", 0, true},
                    {"docs/alt/rapor.pdf", rapor.size(), false},
                    {"bos.txt", 0, false},
                    {"yalniz", 0, true}},
    };
    run([&]() -> rt::awaitable<void> {
        auto sending = host_sends(pasted, rapor);
        co_await std::move(sending);
        const std::string shown = co_await next_info();
        EXPECT_EQ(shown, "Uzak dosyalar panonuza kopyalandı — yapıştırabilirsiniz");
        auto answering = next_message();
        const std::optional<proto::ViewerMsg> answer = co_await std::move(answering);
        EXPECT_EQ(answer, (proto::ViewerMsg{vm::TransferResult{0x1f, true, "İzleyici dosyaları aldı"}}));
        EXPECT_EQ(messages_so_far(), std::vector<proto::ViewerMsg>{});
    });
    const fs::path folder = downloads() / "Pano" / "000000000000001f";
    EXPECT_EQ(slurp(folder / "docs" / "alt" / "rapor.pdf"), rapor);
    EXPECT_TRUE(fs::is_regular_file(folder / "bos.txt"));
    EXPECT_EQ(fs::file_size(folder / "bos.txt"), 0u);
    EXPECT_TRUE(fs::is_directory(folder / "yalniz"));
    EXPECT_EQ(gunluk::session_feature_names(*file_log_), (std::vector<std::string>{"ekran", "pano"}));
    const auto logged = gunluk::file_log_snapshot(*file_log_);
    EXPECT_EQ(logged.size(), 2u);

    put(downloads() / "rapor.pdf", {1});
    for (const std::string expected : {"rapor (1).pdf", "rapor (2).pdf"}) {
        run([&]() -> rt::awaitable<void> {
            const proto::ClipboardFileList sent{
                .id = 3, .kind = FileListKind::SendFiles, .roots = {"rapor.pdf"}, .entries = {{"rapor.pdf", 3, false}}};
            const Bytes contents{1, 2, 3};
            auto sending = host_sends(sent, contents);
            co_await std::move(sending);
            const std::string shown = co_await next_info();
            EXPECT_EQ(shown, "Dosyalar kaydedildi: " + display_path(downloads()));
            auto answering = next_message();
            const std::optional<proto::ViewerMsg> answer = co_await std::move(answering);
            EXPECT_EQ(answer, (proto::ViewerMsg{vm::TransferResult{3, true, "İzleyici dosyaları aldı"}}));
            EXPECT_EQ(messages_so_far(), std::vector<proto::ViewerMsg>{});
        });
        EXPECT_EQ(slurp(downloads() / expected), (Bytes{1, 2, 3}));
    }
    EXPECT_EQ(slurp(downloads() / "rapor.pdf"), Bytes{1});

    // Two copied items of one name (from two folders) keep both contents.
    run([&]() -> rt::awaitable<void> {
        const proto::ClipboardFileList twins{.id = 0x20,
                                             .kind = FileListKind::ClipboardFiles,
                                             .roots = {"not.txt", "not.txt"},
                                             .entries = {{"not.txt", 1, false}, {"not.txt", 1, false}}};
        const Bytes contents{'a', 'b'};
        auto sending = host_sends(twins, contents);
        co_await std::move(sending);
        const std::string shown = co_await next_info();
        EXPECT_EQ(shown, "Uzak dosyalar panonuza kopyalandı — yapıştırabilirsiniz");
    });
    const fs::path twins = downloads() / "Pano" / "0000000000000020";
    EXPECT_EQ(slurp(twins / "not.txt"), Bytes{'a'});
    EXPECT_EQ(slurp(twins / "not (1).txt"), Bytes{'b'});
}

// What a hostile or broken host sends fails the receive with its text,
// writes nothing outside the download folder and is not answered; a file
// cut off is not left under its name, the finished one before it stays.
TEST_F(ViewerClipboardFilesTest, HostileAndCutListsAreRefused) {
    const auto list = [](std::vector<std::string> roots, std::vector<proto::FileListEntry> entries,
                         FileListKind kind = FileListKind::SendFiles) {
        return proto::ClipboardFileList{
            .id = 9, .kind = kind, .roots = std::move(roots), .entries = std::move(entries)};
    };
    const struct {
        proto::ClipboardFileList list;
        std::string text;
    } hostile[] = {
        {list({"a/b"}, {}), "geçersiz kök adı"},
        {list({".."}, {}), "geçersiz ad"},
        {list({"C:x"}, {}), "geçersiz ad"},
        {list({""}, {}), "geçersiz ad"},
        {list({"once.txt", ".."}, {{"once.txt", 1, false}}), "geçersiz ad"},
        {list({"docs"}, {{"docs", 0, true}, {"docs/../../x", 1, false}}), "geçersiz yol: docs/../../x"},
        {list({"docs"}, {{"docs", 0, true}, {"x/y", 1, false}}), "bilinmeyen kök: x"},
        {list({"buyuk"}, {{"buyuk", four_gib, false}, {"buyuk2", 1, false}}, FileListKind::ClipboardFiles),
         "Panodaki dosyalar çok büyük (4294 MB); 'Dosya gönder' kullanın"},
    };
    for (const auto& c : hostile) {
        run([&]() -> rt::awaitable<void> {
            const Bytes none;
            auto sending = host_sends(c.list, none);
            co_await std::move(sending);
            const std::string shown = co_await next_info();
            EXPECT_EQ(shown, "Dosya alınamadı: " + c.text);
            EXPECT_EQ(messages_so_far(), std::vector<proto::ViewerMsg>{});
        });
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "x"));
    EXPECT_FALSE(fs::exists(downloads().parent_path() / "x"));
    EXPECT_FALSE(fs::exists(downloads() / "a"));
    EXPECT_FALSE(fs::exists(downloads() / "once.txt")) << "no root is claimed before all are checked";

    const Bytes whole = pattern(10);
    const proto::ClipboardFileList cut =
        list({"tam.txt", "yarim.bin"}, {{"tam.txt", whole.size(), false}, {"yarim.bin", 1 << 20, false}});
    Bytes cut_contents = whole;
    const Bytes part = pattern(1000);
    cut_contents.insert(cut_contents.end(), part.begin(), part.end());
    run([&]() -> rt::awaitable<void> {
        auto sending = host_sends(cut, cut_contents, true);
        co_await std::move(sending);
        const std::string shown = co_await next_info();
        EXPECT_TRUE(shown.starts_with("Dosya alınamadı: aktarım kesildi: ")) << shown;
        EXPECT_EQ(messages_so_far(), std::vector<proto::ViewerMsg>{});
    });
    EXPECT_EQ(slurp(downloads() / "tam.txt"), whole);
    EXPECT_FALSE(fs::exists(downloads() / "yarim.bin"));
    EXPECT_TRUE(gunluk::file_log_snapshot(*file_log_).empty());
}

}  // namespace
}  // namespace norvale::files
