#include "core/files/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "core/files/body.hpp"
#include "core/files/browser.hpp"
#include "core/files/errors.hpp"
#include "core/files/file_io.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/records.hpp"
#include "proto/metin.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::files {
namespace {

using namespace std::chrono_literals;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
using detail::SharedFile;
using detail::TransferFile;

constexpr auto list_progress_interval = 200ms;
// A clipboard-file list carries at most this many bytes in all.
constexpr std::uint64_t clipboard_size_limit = 0x100000000;
constexpr const char* clipboard_too_large = "Panodaki dosyalar çok büyük ({} MB); 'Dosya gönder' kullanın";

// What every file task of a session shares.
struct Session {
    host::SessionContext context;
    ClipboardFilesSink clipboard;  // none: received clipboard files only land in their folder

    void send(hm::RequestResult result) const { context.messages.send(std::move(result)); }
    void event(host::HostEvent event) const { context.shared->send_event(std::move(event)); }
};

std::string fill(std::string_view template_text, std::initializer_list<std::string_view> values) {
    return dil::yer_tutuculari_doldur(template_text, values);
}

std::string label_of(const std::vector<std::string>& roots) {
    if (roots.size() == 1) return roots.front();
    return dil::bicimle(dil::cevir("{} öğe"), {std::to_string(roots.size())});
}

// The sum of the announced sizes, saturating instead of wrapping round.
std::uint64_t announced_total(const std::vector<proto::FileListEntry>& entries) {
    std::uint64_t total = 0;
    for (const proto::FileListEntry& entry : entries) {
        total = entry.size > UINT64_MAX - total ? UINT64_MAX : total + entry.size;
    }
    return total;
}

std::string megabytes(std::uint64_t bytes) { return std::to_string(bytes / 1000000); }

// ---- A file list the viewer sends (kind 2) ----

struct ListTargets {
    std::map<std::string, std::filesystem::path> by_root;
    std::vector<std::filesystem::path> roots;  // in list order
    // Files made under their final names but not yet written to their end:
    // removed when the list fails, so that none is left cut off.
    std::set<std::filesystem::path> unfinished;
};

// The base folder, checked against the announced sizes and made.
Result<std::filesystem::path> prepare_base(const proto::ClipboardFileList& list, std::uint64_t total) {
    std::filesystem::path base = download_dir();
    if (list.kind == proto::FileListKind::ClipboardFiles) {
        if (total > clipboard_size_limit) return fail(fill(clipboard_too_large, {megabytes(total)}));
        std::array<char, 17> hex{};
        std::snprintf(hex.data(), hex.size(), "%016llx", static_cast<unsigned long long>(list.id));
        base = base / "Pano" / hex.data();
    }
    std::error_code failure;
    std::filesystem::create_directories(base, failure);
    if (failure) return std::unexpected(os_error(failure.value()));
    if (auto room = ensure_free_space(base, total); !room) return std::unexpected(room.error());
    return base;
}

// Each root gets a name of its own in the base folder, claimed at once so
// that a second root of the same name, or a second list, takes the next
// number instead of writing into it.
Result<ListTargets> claim_roots(const proto::ClipboardFileList& list, const std::filesystem::path& base) {
    ListTargets targets;
    for (const std::string& root : list.roots) {
        const auto parts = proto::guvenli_yol_parcalari(root);
        if (!parts) return fail(std::string(text_invalid_name));
        if (parts->size() != 1) return fail(std::string(text_invalid_root));
        const auto own = std::find_if(list.entries.begin(), list.entries.end(),
                                      [&](const proto::FileListEntry& entry) { return entry.path == root; });
        std::filesystem::path target = base / parts->front();
        if (own == list.entries.end()) {
            target = free_target_path(target);  // nothing is written for it
        } else {
            auto claimed = claim_free_path(target, own->folder ? Claim::Folder : Claim::File);
            if (!claimed) return std::unexpected(claimed.error());
            target = std::move(*claimed);
            if (!own->folder) targets.unfinished.insert(target);
        }
        targets.by_root[parts->front()] = target;
        targets.roots.push_back(std::move(target));
    }
    return targets;
}

std::filesystem::path entry_target(const std::filesystem::path& root, const std::vector<std::string>& parts) {
    std::filesystem::path target = root;
    for (std::size_t i = 1; i < parts.size(); ++i) target /= parts[i];
    return target;
}

// Makes the folders of an entry (its root's included) below the base folder
// and opens a file entry's target afresh, links followed nowhere.
Result<void> prepare_entry(const SharedFile& file, const std::filesystem::path& root,
                           const std::vector<std::string>& parts, bool folder) {
    std::vector<std::string> folders{root.filename().native()};
    folders.insert(folders.end(), parts.begin() + 1, parts.end());
    if (!folder) folders.pop_back();
    if (auto made = make_dirs_below(root.parent_path(), folders); !made) return made;
    if (folder) return {};
    const std::filesystem::path target = entry_target(root, parts);
    file->fd.reset(::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (file->fd.get() < 0) return std::unexpected(Error::from_errno("{}"));
    return {};
}

rt::awaitable<Result<void>> copy_entry(quic::RecvStream& stream, SharedFile file, std::uint64_t size,
                                       std::uint64_t& done, detail::Throttle& throttle) {
    for (std::uint64_t left = size; left > 0;) {
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size));
        auto reading = stream.read_exact(std::span(file->buffer.data(), want));
        if (auto read = co_await std::move(reading); !read) co_return std::unexpected(err_transfer_cut_lc(read.error()));
        auto writing = rt::run_blocking([file, want] {
            return detail::write_full(file->fd.get(), std::span<const std::uint8_t>(file->buffer.data(), want));
        });
        if (auto written = co_await std::move(writing); !written) co_return written;
        left -= want;
        done += want;
        throttle.report(done);
    }
    auto closing = rt::run_blocking([file] {
        file->fd.reset();
    });
    (void)co_await std::move(closing);
    co_return Result<void>{};
}

rt::awaitable<Result<void>> write_list_entries(quic::RecvStream& stream, Session session,
                                               proto::ClipboardFileList list, ListTargets& targets) {
    const std::uint64_t total = announced_total(list.entries);
    const std::string label = label_of(list.roots);
    std::uint64_t done = 0;
    std::string current;
    detail::Throttle throttle(list_progress_interval, [&](std::uint64_t bytes) {
        session.event(host::host_event::TransferProgress{label, current, list.id, bytes, total, false});
    });
    const SharedFile file = std::make_shared<TransferFile>();
    for (const proto::FileListEntry& entry : list.entries) {
        const auto parts = proto::guvenli_yol_parcalari(entry.path);
        if (!parts) co_return std::unexpected(err_invalid_path(entry.path));
        const auto root = targets.by_root.find(parts->front());
        if (root == targets.by_root.end()) co_return std::unexpected(err_unknown_root(parts->front()));
        const std::filesystem::path target = entry_target(root->second, *parts);
        if (!entry.folder) targets.unfinished.insert(target);
        auto preparing = rt::run_blocking([file, root = root->second, parts = *parts, folder = entry.folder] {
            return prepare_entry(file, root, parts, folder);
        });
        if (auto prepared = co_await std::move(preparing); !prepared) co_return prepared;
        if (entry.folder) continue;
        current = entry.path;
        session.event(host::host_event::TransferProgress{label, current, list.id, done, total, false});
        auto copying = copy_entry(stream, file, entry.size, done, throttle);
        if (auto copied = co_await std::move(copying); !copied) co_return copied;
        targets.unfinished.erase(target);
    }
    session.event(host::host_event::TransferProgress{label, "", list.id, total, total, false});
    co_return Result<void>{};
}

// The list's files written to their targets; on failure the files that
// were not written to their end are gone, the finished ones stay.
rt::awaitable<Result<ListTargets>> receive_list_entries(quic::RecvStream& stream, Session session,
                                                        proto::ClipboardFileList list) {
    auto preparing = rt::run_blocking([list]() -> Result<ListTargets> {
        auto base = prepare_base(list, announced_total(list.entries));
        if (!base) return std::unexpected(base.error());
        return claim_roots(list, *base);
    });
    Result<ListTargets> targets = co_await std::move(preparing);
    if (!targets) co_return targets;
    auto writing = write_list_entries(stream, session, std::move(list), *targets);
    if (auto written = co_await std::move(writing); !written) {
        auto removing = rt::run_blocking([unfinished = targets->unfinished] {
            for (const std::filesystem::path& path : unfinished) ::unlink(path.c_str());
        });
        (void)co_await std::move(removing);
        co_return std::unexpected(written.error());
    }
    co_return targets;
}

rt::awaitable<void> receive_file_list(quic::RecvStream stream, Session session) {
    auto reading = proto::read_clipboard_file_list(stream);
    Result<proto::ClipboardFileList> list = co_await std::move(reading);
    if (!list) co_return;
    const bool clipboard = list->kind == proto::FileListKind::ClipboardFiles;
    const proto::SessionPerms perms = session.context.perms->get();
    if (!(clipboard ? perms.clipboard : perms.file_send)) {
        session.context.messages.send(hm::TransferResult{
            list->id, false, fill("Uzak bilgisayar izin vermiyor: {}", {clipboard ? "pano" : "dosya gönderme"})});
        auto stopping = stream.stop(stop_code_refused);
        (void)co_await std::move(stopping);
        co_return;
    }
    auto receiving = receive_list_entries(stream, session, *list);
    Result<ListTargets> targets = co_await std::move(receiving);
    if (!targets) {
        session.context.messages.send(hm::TransferResult{0, false, targets.error().full_text()});
        co_return;
    }
    auto& log = *session.context.file_log;
    log.mark_used(clipboard ? gunluk::Feature::clipboard : gunluk::Feature::file_send);
    for (const proto::FileListEntry& entry : list->entries) {
        if (!entry.folder) gunluk::file_log_record(log, entry.path, entry.size, false);
    }
    if (clipboard) {
        if (session.clipboard) session.clipboard(targets->roots);
        session.context.messages.send(
            hm::TransferResult{list->id, true, "Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"});
        co_return;
    }
    const std::string folder = targets->roots.empty() ? "" : display_path(targets->roots.front().parent_path());
    session.event(host::host_event::Info{dil::bicimle(dil::cevir("Dosya alındı: {}"), {folder})});
    session.context.messages.send(hm::TransferResult{list->id, true, fill("Dosyalar kaydedildi: {}", {folder})});
}

// ---- An upload into a browsed folder (kind 4) ----

rt::awaitable<Result<void>> store_upload(quic::RecvStream& stream, Session session, UploadHeader header,
                                         UploadTarget target) {
    std::uint64_t start = 0;
    if (header.mode == WriteMode::Resume && header.offset > 0) {
        auto measuring = rt::run_blocking([target = target.target] { return partial_length(target); });
        const Result<std::uint64_t> held = co_await std::move(measuring);
        if (!held || *held < header.offset) co_return std::unexpected(err_partial_missing());
        start = header.offset;
    }
    const auto progress = [session, header](std::uint64_t done) {
        session.event(host::host_event::TransferProgress{header.name, header.name, header.id, done, header.size, false});
    };
    auto receiving = receive_file_body(stream, target.partial, start, header.size, nullptr, progress);
    if (auto received = co_await std::move(receiving); !received) co_return received;
    auto replacing = rt::run_blocking([target] { return replace_with_partial(target.partial, target.target); });
    co_return co_await std::move(replacing);
}

rt::awaitable<void> receive_upload(quic::RecvStream stream, Session session) {
    auto reading = read_upload_header(stream);
    Result<UploadHeader> header = co_await std::move(reading);
    if (!header) co_return;
    if (!session.context.perms->get().file_browse) {
        session.send({header->id, false, "Uzak bilgisayar izin vermiyor: uzak dosyalara göz atma"});
        auto stopping = stream.stop(stop_code_refused);
        (void)co_await std::move(stopping);
        co_return;
    }
    session.context.file_log->mark_used(gunluk::Feature::file_browse);
    auto resolving = rt::run_blocking([settings = session.context.shared->current_config(), header = *header] {
        return browse_upload_target(settings, header.folder, header.name, header.mode);
    });
    Result<std::optional<UploadTarget>> target = co_await std::move(resolving);
    if (!target) {
        session.send({header->id, false, target.error().full_text()});
        co_return;
    }
    if (!*target) {
        session.send({header->id, false, "Atlandı"});
        auto stopping = stream.stop(stop_code_other);
        (void)co_await std::move(stopping);
        co_return;
    }
    auto storing = store_upload(stream, session, *header, **target);
    if (auto stored = co_await std::move(storing); !stored) {
        // The stream, dropped before its end, is stopped with code 0.
        session.send({header->id, false, stored.error().full_text()});
        co_return;
    }
    session.event(host::host_event::Info{
        dil::bicimle(dil::cevir("Uzaktaki kişi dosya yükledi: {}"), {display_path((*target)->target)})});
    gunluk::file_log_record(*session.context.file_log, header->name, header->size, false);
    session.send({header->id, true, "Tamam"});
}

rt::awaitable<void> host_file_stream(quic::RecvStream stream, Session session) {
    std::array<std::uint8_t, 1> kind{};
    auto reading = stream.read_exact(kind);
    if (auto read = co_await std::move(reading); !read) co_return;
    if (kind[0] == static_cast<std::uint8_t>(proto::StreamKind::FileList)) {
        auto receiving = receive_file_list(std::move(stream), std::move(session));
        co_await std::move(receiving);
    } else if (kind[0] == static_cast<std::uint8_t>(proto::StreamKind::FolderUpload)) {
        auto receiving = receive_upload(std::move(stream), std::move(session));
        co_await std::move(receiving);
    }
}

rt::awaitable<void> host_file_stream_acceptor(Session session) {
    const auto executor = co_await rt::asio::this_coro::executor;
    for (;;) {
        auto accepting = session.context.connection.accept_uni();
        Result<quic::RecvStream> stream = co_await std::move(accepting);
        if (!stream) co_return;
        (void)rt::spawn(executor, host_file_stream(std::move(*stream), session));
    }
}

// ---- Sending files to the viewer ----

struct DownloadSource {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

Result<DownloadSource> download_source(const config::Config& settings, const vm::Download& request) {
    auto resolved = resolve_browse_path(settings, request.path);
    if (!resolved) return std::unexpected(resolved.error());
    struct stat info{};
    if (::stat(resolved->c_str(), &info) != 0) return std::unexpected(err_open_file(Error::from_errno("{}")));
    if (S_ISDIR(info.st_mode)) return fail("Bu bir klasör; önce içindeki dosyalar listelenir");
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < request.offset) return fail("Yarım kalan indirme bu dosyaya uymuyor; baştan başlatın");
    return DownloadSource{std::move(*resolved), size};
}

rt::awaitable<Result<void>> send_download(Session session, vm::Download request, DownloadSource source) {
    auto opening = open_file_stream(session.context.connection, proto::StreamKind::Download);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    const DownloadHeader header{request.request_id, path_text(source.path.filename()), source.size, request.offset};
    auto framing = proto::write_frame(*stream, frame_download_header(header));
    Result<void> sent = co_await std::move(framing);
    if (sent) {
        auto sending = send_file_body(*stream, source.path, request.offset, source.size, nullptr, nullptr);
        sent = co_await std::move(sending);
    }
    if (!sent) {
        auto resetting = stream->reset(stop_code_other);
        (void)co_await std::move(resetting);
    }
    co_return sent;
}

rt::awaitable<void> host_send_file(Session session, vm::Download request) {
    auto resolving = rt::run_blocking([settings = session.context.shared->current_config(), request] {
        return download_source(settings, request);
    });
    Result<DownloadSource> source = co_await std::move(resolving);
    Result<void> sent = source ? Result<void>{} : std::unexpected(source.error());
    if (source) {
        auto sending = send_download(session, request, *source);
        sent = co_await std::move(sending);
    }
    if (!sent) {
        session.send({request.request_id, false, sent.error().full_text()});
        co_return;
    }
    gunluk::file_log_record(*session.context.file_log, path_text(source->path.filename()), source->size, true);
}

// A blocking job's answer kept apart from the job's own failure (an
// exception or a stopped pool).
template <class T>
struct JobOutcome {
    Result<T> value;
};

rt::awaitable<void> host_list_directory(Session session, vm::ListDir request) {
    auto listing = rt::run_blocking([settings = session.context.shared->current_config(), path = request.path] {
        return JobOutcome<Listing>{browse_list(settings, path)};
    });
    Result<JobOutcome<Listing>> outcome = co_await std::move(listing);
    if (!outcome) {
        session.send({request.request_id, false, "Klasör okunamadı"});
    } else if (!outcome->value) {
        session.send({request.request_id, false, outcome->value.error().full_text()});
    } else {
        Listing& found = *outcome->value;
        session.context.messages.send(hm::DirListing{request.request_id, std::move(found.path),
                                                     std::move(found.parent), std::move(found.entries),
                                                     std::move(found.roots), found.writable});
    }
}

Result<void> run_file_op(const config::Config& settings, const proto::FileOpKind& operation) {
    return std::visit(Overloaded{
                          [&](const proto::file_op::NewFolder& op) -> Result<void> {
                              auto made = browse_create_folder(settings, op.parent, op.name);
                              if (!made) return std::unexpected(made.error());
                              return {};
                          },
                          [&](const proto::file_op::RenameItem& op) -> Result<void> {
                              auto renamed = browse_rename(settings, op.path, op.new_name);
                              if (!renamed) return std::unexpected(renamed.error());
                              return {};
                          },
                          [&](const proto::file_op::Trash& op) { return browse_delete(settings, op.path); },
                      },
                      operation);
}

rt::awaitable<void> host_file_operation(Session session, vm::FileOp request) {
    auto running = rt::run_blocking([settings = session.context.shared->current_config(), request] {
        return JobOutcome<void>{run_file_op(settings, request.operation)};
    });
    Result<JobOutcome<void>> outcome = co_await std::move(running);
    if (!outcome) {
        session.send({request.request_id, false, "İşlem tamamlanamadı"});
        co_return;
    }
    if (!outcome->value) {
        session.send({request.request_id, false, outcome->value.error().full_text()});
        co_return;
    }
    if (const auto* trash = std::get_if<proto::file_op::Trash>(&request.operation)) {
        const std::string name = std::filesystem::path(trash->path).filename().native();
        session.event(host::host_event::Info{dil::bicimle(dil::cevir("Uzaktaki kişi bir öğeyi çöp kutusuna taşıdı: {}"),
                                                          {name.empty() ? trash->path : name})});
    }
    session.send({request.request_id, true, "Tamam"});
}

rt::awaitable<Result<void>> send_list_files(quic::SendStream& stream, Session session, proto::ClipboardFileList list,
                                            WalkResult walked) {
    const std::string label = label_of(list.roots);
    std::uint64_t done = 0;
    std::string current;
    detail::Throttle throttle(list_progress_interval, [&](std::uint64_t bytes) {
        session.event(host::host_event::TransferProgress{label, current, list.id, bytes, walked.total, true});
    });
    const SharedFile file = std::make_shared<TransferFile>();
    for (const WalkEntry& entry : walked.entries) {
        if (!entry.source) continue;
        current = entry.relative;
        session.event(host::host_event::TransferProgress{label, current, list.id, done, walked.total, true});
        auto opening = rt::run_blocking([file, source = *entry.source]() -> Result<void> {
            file->fd.reset(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
            if (file->fd.get() < 0) return std::unexpected(Error::from_errno("{}"));
            return {};
        });
        if (auto opened = co_await std::move(opening); !opened) co_return opened;
        for (std::uint64_t left = entry.size; left > 0;) {
            const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk_size));
            auto reading = rt::run_blocking(
                [file, want] { return detail::read_some(file->fd.get(), std::span(file->buffer.data(), want)); });
            const Result<std::size_t> got = co_await std::move(reading);
            if (!got) co_return std::unexpected(got.error());
            if (*got == 0) co_return fail(fill("dosya okunurken kısaldı: {}", {path_text(*entry.source)}));
            auto writing = stream.write_all(std::span<const std::uint8_t>(file->buffer.data(), *got));
            if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error(written.error()));
            left -= *got;
            done += *got;
            throttle.report(done);
        }
    }
    auto closing = rt::run_blocking([file] { file->fd.reset(); });
    (void)co_await std::move(closing);
    auto finishing = stream.finish();
    if (auto finished = co_await std::move(finishing); !finished) co_return finished;
    auto receiving = stream.wait_received();
    (void)co_await std::move(receiving);
    session.event(host::host_event::TransferProgress{label, "", list.id, walked.total, walked.total, true});
    co_return Result<void>{};
}

rt::awaitable<Result<void>> send_clipboard_list(Session session, std::vector<std::filesystem::path> paths) {
    auto walking = rt::run_blocking([paths] { return walk_files(paths); });
    Result<WalkResult> walked = co_await std::move(walking);
    if (!walked) co_return std::unexpected(walked.error());
    if (walked->entries.empty()) co_return fail("gönderilecek dosya yok");
    if (walked->total > clipboard_size_limit) {
        co_return fail(dil::bicimle(dil::cevir(clipboard_too_large), {megabytes(walked->total)}));
    }
    proto::ClipboardFileList list{.id = host::random_id(), .kind = proto::FileListKind::ClipboardFiles,
                                  .roots = walked->roots, .entries = {}};
    for (const WalkEntry& entry : walked->entries) list.entries.push_back({entry.relative, entry.size, entry.folder});

    auto opening = open_file_stream(session.context.connection, proto::StreamKind::FileList);
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto framing = proto::write_clipboard_file_list(*stream, list);
    Result<void> sent = co_await std::move(framing);
    if (sent) {
        auto sending = send_list_files(*stream, session, std::move(list), std::move(*walked));
        sent = co_await std::move(sending);
    }
    if (!sent) {
        auto resetting = stream->reset(stop_code_other);
        (void)co_await std::move(resetting);
    }
    co_return sent;
}

rt::awaitable<void> host_send_clipboard_files(Session session, std::vector<std::filesystem::path> paths) {
    auto sending = send_clipboard_list(session, std::move(paths));
    if (auto sent = co_await std::move(sending); !sent) {
        session.context.messages.send(hm::Notice{"Pano dosyaları gönderilemedi: " + sent.error().full_text()});
    }
}

}  // namespace

HostSessionFiles::HostSessionFiles(rt::Executor executor, host::SessionContext context,
                                   ClipboardFilesSink clipboard)
    : executor_(std::move(executor)), context_(std::move(context)) {
    (void)rt::spawn(executor_, host_file_stream_acceptor(Session{context_, std::move(clipboard)}));
}

void HostSessionFiles::file_request(proto::ViewerMsg request) const {
    Session session{context_, nullptr};
    std::visit(Overloaded{
                   [&](vm::ListDir& list) { (void)rt::spawn(executor_, host_list_directory(session, std::move(list))); },
                   [&](vm::FileOp& op) { (void)rt::spawn(executor_, host_file_operation(session, std::move(op))); },
                   [&](vm::Download& download) {
                       (void)rt::spawn(executor_, host_send_file(session, std::move(download)));
                   },
                   [](auto&) {},
               },
               request);
}

void HostSessionFiles::send_clipboard_files(std::vector<std::filesystem::path> paths) const {
    (void)rt::spawn(executor_, host_send_clipboard_files(Session{context_, nullptr}, std::move(paths)));
}

}  // namespace norvale::files
