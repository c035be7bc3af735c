// The host's file services in a real session: a real host on 127.0.0.1 with
// the files plugged into its seam, and a scripted viewer speaking the file
// streams, hostile where it has to be.
#include "core/files/host_files.hpp"

#include <sodium.h>

#include <array>
#include <functional>
#include <span>

#include <gtest/gtest.h>

#include "core/files/records.hpp"
#include "proto/wire_texts.hpp"
#include "rt/time.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::files {
namespace {

namespace fs = std::filesystem;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
using host::testing::HostTest;
using norvale::testing::every_perm;
using norvale::testing::ScriptedViewer;
using norvale::testing::ViewerScript;
using proto::Bytes;
using namespace std::chrono_literals;
using Viewer = std::shared_ptr<ScriptedViewer>;

class FilesFeatures : public host::SessionFeatures {
public:
    FilesFeatures(rt::Executor executor, host::SessionContext context, std::vector<fs::path> copied,
                  ClipboardFilesSink clipboard)
        : SessionFeatures(context),
          files_(std::move(executor), context, std::move(clipboard)),
          copied_(std::move(copied)) {}
    void file_request(proto::ViewerMsg request) override { files_.file_request(std::move(request)); }
    void file_list_stream(quic::RecvStream stream) override { files_.receive_file_list(std::move(stream)); }
    void upload_stream(quic::RecvStream stream) override { files_.receive_upload(std::move(stream)); }
    void clipboard_files_request() override { files_.send_clipboard_files(copied_); }

private:
    HostSessionFiles files_;
    std::vector<fs::path> copied_;
};

class FilesServices : public host::SessionServices {
public:
    FilesServices(const std::unique_ptr<rt::Runtime>& runtime, std::vector<fs::path> copied,
                  ClipboardFilesSink clipboard)
        : runtime_(runtime), copied_(std::move(copied)), clipboard_(std::move(clipboard)) {}
    std::shared_ptr<host::SessionFeatures> start(host::SessionContext context) const override {
        return std::make_shared<FilesFeatures>(runtime_->executor(), std::move(context), copied_, clipboard_);
    }

private:
    const std::unique_ptr<rt::Runtime>& runtime_;
    std::vector<fs::path> copied_;
    ClipboardFilesSink clipboard_;
};

std::array<std::uint8_t, 32> sha256(std::span<const std::uint8_t> bytes) {
    std::array<std::uint8_t, 32> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return digest;
}

Bytes pattern(std::size_t size, std::uint8_t seed = 1) {
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
    return bytes;
}

std::string as_text(const Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// The first message `wanted` accepts; the others before it are dropped.
quic::Task<Result<proto::HostMsg>> next_such(Viewer viewer, std::function<bool(const proto::HostMsg&)> wanted) {
    for (;;) {
        auto reading = viewer->read();
        Result<proto::HostMsg> message = co_await std::move(reading);
        if (!message || wanted(*message)) co_return message;
    }
}

quic::Task<Result<void>> write(quic::SendStream& stream, std::span<const std::uint8_t> bytes) {
    auto writing = stream.write_all(bytes);
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(Error(written.error()));
    co_return Result<void>{};
}


quic::Task<Result<quic::SendStream>> open_stream(Viewer viewer, proto::StreamKind kind, Result<Bytes> frame) {
    auto opening = viewer->connection().open_uni();
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return stream;
    const std::array<std::uint8_t, 1> byte{static_cast<std::uint8_t>(kind)};
    auto kind_written = write(*stream, byte);
    if (auto written = co_await std::move(kind_written); !written) co_return std::unexpected(written.error());
    auto framed = write(*stream, *frame);
    if (auto written = co_await std::move(framed); !written) co_return std::unexpected(written.error());
    co_return stream;
}

// The body of `content` from `header.offset` and the digest, with one byte
// changed when `corrupt`.
Bytes body_of(const UploadHeader& header, const Bytes& content, bool corrupt) {
    const auto digest = sha256(content);
    Bytes body(content.begin() + static_cast<std::ptrdiff_t>(std::min<std::uint64_t>(header.offset, content.size())),
               content.end());
    if (corrupt) body[body.size() / 2] ^= 0x40;
    body.insert(body.end(), digest.begin(), digest.end());
    return body;
}

// Opens an upload and writes its header and the first `length` bytes.
quic::Task<Result<quic::SendStream>> start_upload(Viewer viewer, UploadHeader header, Bytes body, std::size_t length) {
    auto opening = open_stream(viewer, proto::StreamKind::FolderUpload, frame_upload_header(header));
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return stream;
    auto writing = write(*stream, std::span(body).first(std::min(length, body.size())));
    (void)co_await std::move(writing);  // a host that stops the stream answers all the same
    co_return stream;
}

quic::Task<Result<proto::HostMsg>> answer_with_id(Viewer viewer, std::uint64_t id) {
    return next_such(viewer, [id](const proto::HostMsg& message) {
        const auto* result = std::get_if<hm::RequestResult>(&message);
        return result != nullptr && result->request_id == id;
    });
}

// Finishes the stream (`cut`: resets it instead) and waits for the host's
// answer to the upload `id`.
quic::Task<Result<hm::RequestResult>> end_upload(Viewer viewer, quic::SendStream stream, std::uint64_t id, bool cut) {
    auto ending = cut ? stream.reset(0) : stream.finish();
    (void)co_await std::move(ending);
    auto answering = answer_with_id(viewer, id);
    Result<proto::HostMsg> answer = co_await std::move(answering);
    if (!answer) co_return std::unexpected(answer.error());
    co_return std::get<hm::RequestResult>(*answer);
}

quic::Task<Result<hm::RequestResult>> upload(Viewer viewer, UploadHeader header, Bytes content, bool corrupt) {
    Bytes body = body_of(header, content, corrupt);
    const std::size_t length = body.size();
    auto starting = start_upload(viewer, header, std::move(body), length);
    Result<quic::SendStream> stream = co_await std::move(starting);
    if (!stream) co_return std::unexpected(stream.error());
    co_return co_await end_upload(viewer, std::move(*stream), header.id, false);
}

struct Downloaded {
    DownloadHeader header;
    Bytes body;
    std::array<std::uint8_t, 32> trailer{};
};

// A download's stream, or the host's refusal text.
quic::Task<Result<std::variant<Downloaded, std::string>>> download(Viewer viewer, std::string path,
                                                                   std::uint64_t offset) {
    const std::uint64_t id = random_request_id();
    auto asking = viewer->send(vm::Download{id, std::move(path), offset});
    if (auto sent = co_await std::move(asking); !sent) co_return std::unexpected(sent.error());
    auto accepting = viewer->connection().accept_uni();
    auto answering = next_such(viewer, [id](const proto::HostMsg& message) {
        const auto* result = std::get_if<hm::RequestResult>(&message);
        return result != nullptr && result->request_id == id;
    });
    auto first = co_await rt::first_of(std::move(accepting), std::move(answering));
    if (first.index() == 1) {
        auto& answer = std::get<1>(first);
        if (!answer) co_return std::unexpected(answer.error());
        co_return std::get<hm::RequestResult>(*answer).text;
    }
    auto& stream = std::get<0>(first);
    if (!stream) co_return std::unexpected(stream.error());
    std::array<std::uint8_t, 1> kind{};
    auto reading_kind = stream->read_exact(kind);
    if (auto read = co_await std::move(reading_kind); !read) co_return std::unexpected(read.error());
    EXPECT_EQ(kind[0], 5);
    auto reading_header = read_download_header(*stream);
    Result<DownloadHeader> header = co_await std::move(reading_header);
    if (!header) co_return std::unexpected(header.error());
    Downloaded got{*header, Bytes(header->size - header->offset), {}};
    auto reading_body = stream->read_exact(got.body);
    if (auto read = co_await std::move(reading_body); !read) co_return std::unexpected(read.error());
    auto reading_trailer = stream->read_exact(got.trailer);
    if (auto read = co_await std::move(reading_trailer); !read) co_return std::unexpected(read.error());
    co_return got;
}

// Opens a file-list stream and writes the list and the first `length` bytes
// of the contents.
quic::Task<Result<quic::SendStream>> start_list(Viewer viewer, proto::ClipboardFileList list, Bytes contents,
                                                std::size_t length) {
    auto opening = open_stream(viewer, proto::StreamKind::FileList, proto::frame_message(list));
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return stream;
    auto writing = write(*stream, std::span(contents).first(std::min(length, contents.size())));
    (void)co_await std::move(writing);
    co_return stream;
}

quic::Task<Result<hm::TransferResult>> end_list(Viewer viewer, quic::SendStream stream, bool cut) {
    auto ending = cut ? stream.reset(0) : stream.finish();
    (void)co_await std::move(ending);
    auto answering = next_such(
        viewer, [](const proto::HostMsg& message) { return std::holds_alternative<hm::TransferResult>(message); });
    Result<proto::HostMsg> answer = co_await std::move(answering);
    if (!answer) co_return std::unexpected(answer.error());
    co_return std::get<hm::TransferResult>(*answer);
}

quic::Task<Result<hm::TransferResult>> send_list(Viewer viewer, proto::ClipboardFileList list, Bytes contents) {
    const std::size_t length = contents.size();
    auto starting = start_list(viewer, std::move(list), std::move(contents), length);
    Result<quic::SendStream> stream = co_await std::move(starting);
    if (!stream) co_return std::unexpected(stream.error());
    co_return co_await end_list(viewer, std::move(*stream), false);
}

quic::Task<Result<proto::HostMsg>> ask(Viewer viewer, proto::ViewerMsg request, std::uint64_t id) {
    auto asking = viewer->send(std::move(request));
    if (auto sent = co_await std::move(asking); !sent) co_return std::unexpected(sent.error());
    auto answers_request = [id](const proto::HostMsg& message) {
        if (const auto* result = std::get_if<hm::RequestResult>(&message)) return result->request_id == id;
        if (const auto* listing = std::get_if<hm::DirListing>(&message)) return listing->request_id == id;
        return false;
    };
    co_return co_await next_such(viewer, std::move(answers_request));
}

class HostFiles : public HostTest {
protected:
    void SetUp() override {
        HostTest::SetUp();
        kok_ = temp_root / "kok";
        gelen_ = temp_root / "gelen";
        outside_ = temp_root.string() + "-dis";
        fs::create_directories(kok_);
        ::setenv("NORVALE_DOWNLOADS", gelen_.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (temp_root / "paylasim").c_str(), 1);
    }
    void TearDown() override {
        HostTest::TearDown();
        fs::remove_all(outside_);
        ::unsetenv("NORVALE_DOWNLOADS");
        ::unsetenv("XDG_DATA_HOME");
    }

    // A host whose sessions have the file services, browsing the whole test
    // folder (the data directory included, to show it stays shut).
    void start_files_host(std::vector<fs::path> copied = {}) {
        auto [targets, received] = rt::mpsc::unbounded<std::vector<fs::path>>();
        clipboard_targets_.emplace(std::move(received));
        session_services = std::make_shared<FilesServices>(
            host_runtime, std::move(copied),
            [targets = std::move(targets)](std::vector<fs::path> roots) { (void)targets.send(std::move(roots)); });
        start([this](config::Config& c) {
            c.perms_unattended = every_perm;
            c.browse_roots = {temp_root.string()};
        });
    }

    Viewer admitted(proto::SessionPerms requested = every_perm) {
        auto viewer_side = viewer();
        ViewerScript script;
        script.password = control().one_time_password();
        script.requested = requested;
        EXPECT_TRUE(handshake(viewer_side, script).accepted.has_value());
        EXPECT_TRUE(std::holds_alternative<hm::HostInfo>(*run(viewer_side->read())));
        EXPECT_TRUE(std::holds_alternative<hm::Permissions>(*run(viewer_side->read())));
        return viewer_side;
    }

    hm::RequestResult upload_of(const Viewer& viewer_side, UploadHeader header, const Bytes& content,
                                bool corrupt = false) {
        auto answer = run(rt::timeout(20s, upload(viewer_side, std::move(header), content, corrupt)));
        EXPECT_TRUE(answer.has_value()) << answer.error().full_text();
        return answer.value_or(hm::RequestResult{});
    }
    std::string upload_text(const Viewer& viewer_side, std::string folder, std::string name, const Bytes& content,
                            WriteMode mode = WriteMode::write, std::uint64_t offset = 0) {
        const UploadHeader header{
            random_request_id(), std::move(folder), std::move(name), content.size(), offset, mode};
        return upload_of(viewer_side, header, content).text;
    }
    hm::TransferResult list_result(const Viewer& viewer_side, proto::ClipboardFileList list, Bytes contents = {}) {
        auto answer = run(rt::timeout(20s, send_list(viewer_side, std::move(list), std::move(contents))));
        EXPECT_TRUE(answer.has_value()) << answer.error().full_text();
        return answer.value_or(hm::TransferResult{});
    }
    std::variant<Downloaded, std::string> download_of(const Viewer& viewer_side, const fs::path& path,
                                                      std::uint64_t offset) {
        auto got = run(rt::timeout(20s, download(viewer_side, path.string(), offset)));
        EXPECT_TRUE(got.has_value()) << got.error().full_text();
        return got.value_or(std::string("yok"));
    }
    proto::HostMsg answer_to(const Viewer& viewer_side, proto::ViewerMsg request, std::uint64_t id) {
        auto answer = run(rt::timeout(20s, ask(viewer_side, std::move(request), id)));
        EXPECT_TRUE(answer.has_value()) << answer.error().full_text();
        return answer.value_or(proto::HostMsg{hm::Notice{}});
    }
    static std::string text_of(const proto::HostMsg& message) {
        const auto* result = std::get_if<hm::RequestResult>(&message);
        return result == nullptr ? "(liste)" : result->text;
    }
    void put_bytes(const fs::path& path, const Bytes& bytes) { put(path, as_text(bytes)); }
    Bytes bytes_of(const fs::path& path) {
        const std::string text = slurp(path);
        return {text.begin(), text.end()};
    }

    fs::path kok_;
    fs::path gelen_;
    // Beside the test's folder, outside every browse root.
    fs::path outside_;
    std::optional<rt::mpsc::Receiver<std::vector<fs::path>>> clipboard_targets_;
};

// The viewer checks every download's trailer against the whole file, from
// any offset; what cannot be sent is refused with its text and no stream.
TEST_F(HostFiles, DownloadsCarryTheWholeFilesDigest) {
    start_files_host();
    auto viewer_side = admitted();
    const Bytes content = pattern(600 * 1024 + 7);
    put_bytes(kok_ / "büyük.bin", content);
    for (const std::uint64_t offset : {std::uint64_t{0}, std::uint64_t{1000}, std::uint64_t{content.size()}}) {
        auto got = download_of(viewer_side, kok_ / "büyük.bin", offset);
        ASSERT_TRUE(std::holds_alternative<Downloaded>(got)) << std::get<std::string>(got);
        const auto& downloaded = std::get<Downloaded>(got);
        EXPECT_EQ(downloaded.header.name, "büyük.bin");
        EXPECT_EQ(downloaded.header.size, content.size());
        EXPECT_EQ(downloaded.header.offset, offset);
        EXPECT_EQ(downloaded.body, Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset), content.end()));
        EXPECT_EQ(downloaded.trailer, sha256(content)) << offset;
    }
    put(kok_ / "bos.txt", "");
    EXPECT_EQ(std::get<Downloaded>(download_of(viewer_side, kok_ / "bos.txt", 0)).trailer, sha256({}));

    fs::create_directories(kok_ / "klasor");
    fs::create_symlink("/etc/hostname", kok_ / "bag");
    put(home_path / "config.json", "{}");
    const struct {
        fs::path path;
        std::uint64_t offset;
        std::string text;
    } refusals[] = {
        {kok_ / "klasor", 0, "Bu bir klasör; önce içindeki dosyalar listelenir"},
        {kok_ / "büyük.bin", content.size() + 1, std::string(proto::partial_mismatch_text)},
        {"/etc/hostname", 0, "Bu klasöre erişim yok"},
        {kok_ / "bag", 0, "Bu klasöre erişim yok"},
        {kok_ / ".." / "kok" / "büyük.bin", 0, "Geçersiz yol"},
        {home_path / "config.json", 0, "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
    };
    for (const auto& refusal : refusals) {
        auto got = download_of(viewer_side, refusal.path, refusal.offset);
        ASSERT_TRUE(std::holds_alternative<std::string>(got)) << refusal.path;
        EXPECT_EQ(std::get<std::string>(got), refusal.text);
    }
}

// Verified uploads take their name (sub-folders made), keep both or skip;
// the host user hears of each stored file.
TEST_F(HostFiles, UploadsAreStoredOnceVerified) {
    start_files_host();
    auto viewer_side = admitted();
    const Bytes content = pattern(300 * 1024);
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "alt/yeni/x.txt", content), "Tamam");
    EXPECT_EQ(bytes_of(kok_ / "alt" / "yeni" / "x.txt"), content);
    EXPECT_FALSE(fs::exists(kok_ / "alt" / "yeni" / "x.txt.norvale-parca"));
    EXPECT_EQ(wait_event<host::host_event::Info>().text,
              "Uzaktaki kişi dosya yükledi: " + (kok_ / "alt" / "yeni" / "x.txt").string());

    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "alt/yeni/x.txt", pattern(10, 9), WriteMode::keep_both), "Tamam");
    EXPECT_EQ(bytes_of(kok_ / "alt" / "yeni" / "x (1).txt"), pattern(10, 9));
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "alt/yeni/x.txt", pattern(5, 3), WriteMode::skip_existing),
              proto::skipped_text);
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "alt/yeni/x.txt", pattern(5, 3), WriteMode::write), "Tamam");
    EXPECT_EQ(bytes_of(kok_ / "alt" / "yeni" / "x.txt"), pattern(5, 3));
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "bos.txt", {}), "Tamam");
    EXPECT_TRUE(fs::exists(kok_ / "bos.txt"));
}

// A corrupted byte deletes the partial file and leaves the old target; a
// cut-off upload leaves nothing under its final name, and resuming it from
// the partial file's length completes it.
TEST_F(HostFiles, BrokenUploadsLeaveNoFileUnderTheirName) {
    start_files_host();
    auto viewer_side = admitted();
    const Bytes content = pattern(700 * 1024);
    put(kok_ / "rapor.txt", "eski");
    const UploadHeader header{random_request_id(), kok_.string(), "rapor.txt", content.size(), 0, WriteMode::write};
    EXPECT_EQ(upload_of(viewer_side, header, content, true).text,
              "SHA-256 doğrulaması başarısız; dosya bozuk geldi ve silindi");
    EXPECT_EQ(slurp(kok_ / "rapor.txt"), "eski");
    EXPECT_FALSE(fs::exists(kok_ / "rapor.txt.norvale-parca"));

    // Cut off once the host has written part of it.
    UploadHeader fresh{random_request_id(), kok_.string(), "yeni.bin", content.size(), 0, WriteMode::write};
    auto started = run(start_upload(viewer_side, fresh, body_of(fresh, content, false), 400 * 1024));
    ASSERT_TRUE(started.has_value()) << started.error().full_text();
    const fs::path partial = kok_ / "yeni.bin.norvale-parca";
    ASSERT_TRUE(norvale::testing::eventually([&] { return fs::exists(partial) && fs::file_size(partial) > 0; }));
    auto cut = run(rt::timeout(20s, end_upload(viewer_side, std::move(*started), fresh.id, true)));
    ASSERT_TRUE(cut.has_value()) << cut.error().full_text();
    EXPECT_FALSE(cut->ok);
    EXPECT_TRUE(cut->text.starts_with("Aktarım kesildi: ")) << cut->text;
    EXPECT_FALSE(fs::exists(kok_ / "yeni.bin"));
    ASSERT_TRUE(fs::exists(partial));
    const std::uint64_t held = fs::file_size(partial);
    EXPECT_LE(held, 400u * 1024);

    UploadHeader too_far{random_request_id(), kok_.string(), "yeni.bin", content.size(), held + 1, WriteMode::resume};
    EXPECT_EQ(upload_of(viewer_side, too_far, content).text,
              "Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı");
    UploadHeader resumed{random_request_id(), kok_.string(), "yeni.bin", content.size(), held, WriteMode::resume};
    EXPECT_EQ(upload_of(viewer_side, resumed, content).text, "Tamam");
    EXPECT_EQ(bytes_of(kok_ / "yeni.bin"), content);
    EXPECT_FALSE(fs::exists(partial));
}

// Hostile upload headers: each is refused with its text, or lands inside
// its folder, and nothing is written outside.
TEST_F(HostFiles, HostileUploadsStayInTheirFolder) {
    start_files_host();
    auto viewer_side = admitted();
    const fs::path dis = outside_;
    fs::create_directories(dis);
    fs::create_directory_symlink(dis, kok_ / "kacis");
    put(dis / "gizli.txt", "gizli");
    fs::create_symlink(dis / "gizli.txt", kok_ / "bag.txt");
    const Bytes content = pattern(1000);
    const struct {
        std::string folder;
        std::string name;
        std::string text;
    } cases[] = {
        {kok_.string(), "../dis/x.txt", "Geçersiz dosya adı"},
        {kok_.string(), "a\\..\\..\\x.txt", "Geçersiz dosya adı"},
        {kok_.string(), "kacis/x.txt", "Geçersiz dosya yolu"},
        {(kok_ / "kacis").string(), "x.txt", "Bu klasöre erişim yok"},
        {home_path.string(), "x.txt", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {temp_root.string(), "home/config.json", "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz"},
        {"/etc", "x.txt", "Bu klasöre erişim yok"},
        {kok_.string(), "/etc/x.txt", "Tamam"},  // an absolute name is read below the folder
        {kok_.string(), "bag.txt", "Tamam"},     // the link is replaced, not written through
    };
    for (const auto& c : cases) EXPECT_EQ(upload_text(viewer_side, c.folder, c.name, content), c.text) << c.name;
    EXPECT_EQ(bytes_of(kok_ / "etc" / "x.txt"), content);
    EXPECT_FALSE(fs::is_symlink(kok_ / "bag.txt"));
    EXPECT_EQ(slurp(dis / "gizli.txt"), "gizli");
    EXPECT_EQ(std::distance(fs::directory_iterator(dis), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::exists(home_path / "x.txt"));

    // A partial file that is a link is not followed on resume.
    fs::create_symlink(dis / "gizli.txt", kok_ / "r.txt.norvale-parca");
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "r.txt", content, WriteMode::resume, 3),
              "Yarım kalan dosya bulunamadı; aktarım baştan başlatılmalı");
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "r.txt", content, WriteMode::write),
              "Dosya oluşturulamadı: Too many levels of symbolic links");
    EXPECT_EQ(slurp(dis / "gizli.txt"), "gizli");

    // An announced size beyond the free space is refused before writing.
    const UploadHeader huge{random_request_id(), kok_.string(), "dev.bin", std::uint64_t{1} << 60, 0, WriteMode::write};
    EXPECT_EQ(upload_of(viewer_side, huge, content).text, "Dosya oluşturulamadı: No space left on device");
    EXPECT_FALSE(fs::exists(kok_ / "dev.bin"));
}

TEST_F(HostFiles, UploadsNeedFileBrowsing) {
    start_files_host();
    auto viewer_side = admitted(proto::SessionPerms{.view = true, .clipboard = true, .file_send = true});
    EXPECT_EQ(upload_text(viewer_side, kok_.string(), "x.txt", pattern(10)),
              "Uzak bilgisayar izin vermiyor: uzak dosyalara göz atma");
    EXPECT_FALSE(fs::exists(kok_ / "x.txt"));
    const proto::ClipboardFileList list{
        .id = 7, .kind = proto::FileListKind::SendFiles, .roots = {"a.txt"}, .entries = {{"a.txt", 1, false}}};
    auto refused = admitted(proto::SessionPerms{.view = true});
    EXPECT_EQ(list_result(refused, list, {'a'}),
              (hm::TransferResult{7, false, "Uzak bilgisayar izin vermiyor: dosya gönderme"}));
    EXPECT_FALSE(fs::exists(gelen_ / "a.txt"));
}

// Sent files land in the download folder under free names, claimed so that
// two lists sent at once never share one.
TEST_F(HostFiles, SentFilesTakeFreeNames) {
    start_files_host();
    auto viewer_side = admitted();
    fs::create_directories(gelen_ / "Proje");
    const proto::ClipboardFileList list{.id = 11,
                                        .kind = proto::FileListKind::SendFiles,
                                        .roots = {"Proje", "not.txt"},
                                        .entries = {{"Proje", 0, true},
                                                    {"Proje/alt", 0, true},
                                                    {"Proje/alt/a.txt", 3, false},
                                                    {"not.txt", 2, false},
                                                    {"Proje/bos", 0, false}}};
    EXPECT_EQ(list_result(viewer_side, list, {'a', 'a', 'a', 'n', 'n'}),
              (hm::TransferResult{11, true, "Dosyalar kaydedildi: " + gelen_.string()}));
    EXPECT_EQ(slurp(gelen_ / "Proje (1)" / "alt" / "a.txt"), "aaa");
    EXPECT_EQ(slurp(gelen_ / "not.txt"), "nn");
    EXPECT_TRUE(fs::exists(gelen_ / "Proje (1)" / "bos"));
    EXPECT_EQ(wait_event<host::host_event::Info>().text, "Dosya alındı: " + gelen_.string());

    // Two lists of the same name at once.
    auto second = admitted();
    const proto::ClipboardFileList one{
        .id = 21, .kind = proto::FileListKind::SendFiles, .roots = {"ayni.txt"}, .entries = {{"ayni.txt", 4, false}}};
    proto::ClipboardFileList other = one;
    other.id = 22;
    auto first_task = rt::spawn(host_runtime->executor(), send_list(viewer_side, one, {'1', '1', '1', '1'}));
    auto second_task = rt::spawn(host_runtime->executor(), send_list(second, other, {'2', '2', '2', '2'}));
    EXPECT_TRUE(run(first_task.join())->ok);
    EXPECT_TRUE(run(second_task.join())->ok);
    std::set<std::string> contents{slurp(gelen_ / "ayni.txt"), slurp(gelen_ / "ayni (1).txt")};
    EXPECT_EQ(contents, (std::set<std::string>{"1111", "2222"}));
}

// Clipboard files land in their list's folder and go to the clipboard;
// hostile lists are refused with their texts, and a cut-off file is removed
// while the finished ones stay.
TEST_F(HostFiles, FileListsAreCheckedAndCutOffFilesRemoved) {
    start_files_host();
    auto viewer_side = admitted();
    const proto::ClipboardFileList pasted{
        .id = 255, .kind = proto::FileListKind::ClipboardFiles, .roots = {"a.txt"}, .entries = {{"a.txt", 2, false}}};
    EXPECT_EQ(list_result(viewer_side, pasted, {'o', 'k'}),
              (hm::TransferResult{255, true, "Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"}));
    const fs::path folder = gelen_ / "Pano" / "00000000000000ff";
    EXPECT_EQ(slurp(folder / "a.txt"), "ok");
    auto targets = clipboard_targets_->recv_for(5s);
    ASSERT_TRUE(targets.has_value());
    EXPECT_EQ(*targets, (std::vector<fs::path>{folder / "a.txt"}));

    const auto list = [](std::vector<std::string> roots, std::vector<proto::FileListEntry> entries,
                         proto::FileListKind kind = proto::FileListKind::SendFiles) {
        return proto::ClipboardFileList{
            .id = 5, .kind = kind, .roots = std::move(roots), .entries = std::move(entries)};
    };
    const struct {
        proto::ClipboardFileList list;
        std::string text;
    } hostile[] = {
        {list({".."}, {}), "geçersiz ad"},
        {list({"/"}, {}), "geçersiz ad"},
        {list({"a/b"}, {}), "geçersiz kök adı"},
        {list({"r"}, {{"r", 0, true}, {"r/../../x", 0, true}}), "geçersiz yol: r/../../x"},
        {list({"r"}, {{"r", 0, true}, {"/etc/x", 1, false}}), "bilinmeyen kök: etc"},
        {list({"r"}, {{"r", 0, true}, {"r/C:x", 1, false}}), "geçersiz yol: r/C:x"},
        {list({"buyuk"}, {{"buyuk", 0x80000000, false}, {"buyuk2", 0x80000001, false}},
              proto::FileListKind::ClipboardFiles),
         "Panodaki dosyalar çok büyük (4294 MB); 'Dosya gönder' kullanın"},
        {list({"dev"}, {{"dev", std::uint64_t{1} << 60, false}}), "No space left on device"},
    };
    for (const auto& c : hostile) {
        EXPECT_EQ(list_result(viewer_side, c.list), (hm::TransferResult{5, false, c.text})) << c.text;
    }
    EXPECT_FALSE(fs::exists(temp_root / "x"));
    EXPECT_FALSE(fs::exists(gelen_ / "Pano" / "0000000000000005"));
    EXPECT_FALSE(fs::exists(gelen_ / "dev"));

    // Cut off once the host has begun the second file.
    auto started = run(
        start_list(viewer_side, list({"tam.txt", "yarim.txt"}, {{"tam.txt", 3, false}, {"yarim.txt", 1 << 20, false}}),
                   pattern(3 + 300 * 1024), 3 + 300 * 1024));
    ASSERT_TRUE(started.has_value()) << started.error().full_text();
    while (wait_event<host::host_event::TransferProgress>().current != "yarim.txt") {
    }
    auto cut = run(rt::timeout(20s, end_list(viewer_side, std::move(*started), true)));
    ASSERT_TRUE(cut.has_value()) << cut.error().full_text();
    EXPECT_FALSE(cut->ok);
    EXPECT_TRUE(cut->text.starts_with("aktarım kesildi: ")) << cut->text;
    EXPECT_EQ(slurp(gelen_ / "tam.txt"), as_text(pattern(3 + 300 * 1024)).substr(0, 3));
    EXPECT_FALSE(fs::exists(gelen_ / "yarim.txt"));

    // A list cut off before its first file leaves none of its claimed names.
    auto early =
        run(start_list(viewer_side, list({"bir.txt", "iki.txt"}, {{"bir.txt", 1 << 20, false}, {"iki.txt", 5, false}}),
                       pattern(1 << 20), 0));
    ASSERT_TRUE(early.has_value()) << early.error().full_text();
    while (wait_event<host::host_event::TransferProgress>().current != "bir.txt") {
    }
    auto early_cut = run(rt::timeout(20s, end_list(viewer_side, std::move(*early), true)));
    ASSERT_TRUE(early_cut.has_value()) << early_cut.error().full_text();
    EXPECT_FALSE(early_cut->ok);
    EXPECT_FALSE(fs::exists(gelen_ / "bir.txt"));
    EXPECT_FALSE(fs::exists(gelen_ / "iki.txt"));
}

// Opens a stream of each kind in `kinds` with a byte after it, then pings:
// what the host wrote before its Pong.
quic::Task<Result<std::vector<proto::HostMsg>>> odd_streams(Viewer viewer, std::vector<std::uint8_t> kinds) {
    for (const std::uint8_t kind : kinds) {
        auto opening = viewer->connection().open_uni();
        Result<quic::SendStream> stream = co_await std::move(opening);
        if (!stream) co_return std::unexpected(stream.error());
        const std::array<std::uint8_t, 2> bytes{kind, 0};
        auto writing = write(*stream, bytes);
        (void)co_await std::move(writing);
        auto finishing = stream->finish();
        (void)co_await std::move(finishing);
    }
    auto sleeping = rt::sleep(200ms);  // each stream's task reads its byte meanwhile
    co_await std::move(sleeping);
    auto pinging = viewer->send(vm::Ping{77});
    if (auto sent = co_await std::move(pinging); !sent) co_return std::unexpected(sent.error());
    std::vector<proto::HostMsg> seen;
    for (;;) {
        auto reading = viewer->read();
        Result<proto::HostMsg> message = co_await std::move(reading);
        if (!message) co_return std::unexpected(message.error());
        if (*message == proto::HostMsg(hm::Pong{77})) co_return seen;
        seen.push_back(std::move(*message));
    }
}

TEST_F(HostFiles, StreamsOfOtherKindsAreDroppedWithoutAnswer) {
    start_files_host();
    auto viewer_side = admitted();
    auto seen = run(rt::timeout(20s, odd_streams(viewer_side, {1, 3, 5, 6, 0xFF})));
    ASSERT_TRUE(seen.has_value()) << seen.error().full_text();
    EXPECT_TRUE(seen->empty());
    EXPECT_FALSE(fs::exists(gelen_));
}

quic::Task<Result<proto::ClipboardFileList>> paste(Viewer viewer, Bytes& contents, std::uint64_t size) {
    auto asking = viewer->send(vm::ClipboardFilesRequest{});
    if (auto sent = co_await std::move(asking); !sent) co_return std::unexpected(sent.error());
    auto accepting = viewer->connection().accept_uni();
    Result<quic::RecvStream> stream = co_await std::move(accepting);
    if (!stream) co_return std::unexpected(stream.error());
    std::array<std::uint8_t, 1> kind{};
    auto reading_kind = stream->read_exact(kind);
    if (auto read = co_await std::move(reading_kind); !read) co_return std::unexpected(read.error());
    auto reading = proto::read_clipboard_file_list(*stream);
    Result<proto::ClipboardFileList> list = co_await std::move(reading);
    if (!list) co_return list;
    contents.resize(size);
    auto reading_contents = stream->read_exact(contents);
    if (auto read = co_await std::move(reading_contents); !read) co_return std::unexpected(read.error());
    co_return list;
}

TEST_F(HostFiles, CopiedFilesReachTheViewer) {
    const fs::path copied = temp_root / "kopya";
    put(copied / "b.txt", "bb");
    put(copied / "a.txt", "a");
    start_files_host({copied});
    auto viewer_side = admitted();
    Bytes contents;
    auto list = run(rt::timeout(20s, paste(viewer_side, contents, 3)));
    ASSERT_TRUE(list.has_value()) << list.error().full_text();
    EXPECT_EQ(list->kind, proto::FileListKind::ClipboardFiles);
    EXPECT_EQ(list->roots, (std::vector<std::string>{"kopya"}));
    EXPECT_EQ(list->entries, (std::vector<proto::FileListEntry>{
                                 {"kopya", 0, true}, {"kopya/a.txt", 1, false}, {"kopya/b.txt", 2, false}}));
    EXPECT_EQ(as_text(contents), "abb");
    const auto last = wait_event<host::host_event::TransferProgress>();
    EXPECT_TRUE(last.outgoing);
}

TEST_F(HostFiles, MissingCopiedFilesAreReported) {
    start_files_host({temp_root / "yok"});
    auto viewer_side = admitted();
    ASSERT_TRUE(run(viewer_side->send(vm::ClipboardFilesRequest{})).has_value());
    auto notice = run(rt::timeout(20s, next_such(viewer_side, [](const proto::HostMsg& message) {
                                      return std::holds_alternative<hm::Notice>(message);
                                  })));
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(std::get<hm::Notice>(*notice).text, "Pano dosyaları gönderilemedi: No such file or directory");
}

// The file browser's requests through the session, with their answers.
TEST_F(HostFiles, BrowsingThroughTheSession) {
    start_files_host();
    auto viewer_side = admitted();
    put(kok_ / "x.txt", "x");
    const auto roots = answer_to(viewer_side, vm::ListDir{1, ""}, 1);
    ASSERT_TRUE(std::holds_alternative<hm::DirListing>(roots));
    EXPECT_EQ(std::get<hm::DirListing>(roots).roots,
              (std::vector<proto::RootEntry>{{temp_root.string(), temp_root.filename().string()}}));
    const auto listing = answer_to(viewer_side, vm::ListDir{3, kok_.string()}, 3);
    ASSERT_TRUE(std::holds_alternative<hm::DirListing>(listing));
    EXPECT_EQ(std::get<hm::DirListing>(listing).entries.size(), 1u);
    EXPECT_EQ(std::get<hm::DirListing>(listing).parent, temp_root.string());
    EXPECT_EQ(text_of(answer_to(viewer_side, vm::ListDir{5, "/etc"}, 5)), "Bu klasöre erişim yok");

    using namespace proto::file_op;
    EXPECT_EQ(text_of(answer_to(viewer_side, vm::FileOp{7, NewFolder{kok_.string(), "yeni"}}, 7)), "Tamam");
    EXPECT_TRUE(fs::is_directory(kok_ / "yeni"));
    EXPECT_EQ(text_of(answer_to(viewer_side, vm::FileOp{9, RenameItem{(kok_ / "yeni").string(), "x.txt"}}, 9)),
              "Bu adda bir öğe zaten var");
    EXPECT_EQ(text_of(answer_to(viewer_side, vm::FileOp{11, Trash{(kok_ / "x.txt").string()}}, 11)), "Tamam");
    EXPECT_EQ(wait_event<host::host_event::Info>().text, "Uzaktaki kişi bir öğeyi çöp kutusuna taşıdı: x.txt");
    EXPECT_FALSE(fs::exists(kok_ / "x.txt"));
    EXPECT_EQ(text_of(answer_to(viewer_side, vm::FileOp{13, Trash{home_path.string()}}, 13)),
              "Bu klasör uygulamanın kendi ayarlarını tutar; açılamaz");
}

}  // namespace
}  // namespace norvale::files
