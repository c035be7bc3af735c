#include "core/files/host_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <utility>

#include "base/overloaded.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/files/body.hpp"
#include "core/files/browser.hpp"
#include "core/files/errors.hpp"
#include "core/files/file_list.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/files/records.hpp"
#include "proto/metin.hpp"
#include "proto/wire_texts.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::files {
namespace {

namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;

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

// What the window shows of a list's progress.
ListProgressReport list_progress(const Session& session, bool outgoing) {
    return [session, outgoing](const ListProgress& at) {
        session.event(host::host_event::TransferProgress{at.label, at.path, at.id, at.done, at.total, outgoing});
    };
}

// ---- A file list the viewer sends (kind 2) ----

rt::awaitable<void> host_receive_file_list(quic::RecvStream stream, Session session) {
    auto reading = proto::read_clipboard_file_list(stream);
    Result<proto::ClipboardFileList> list = co_await std::move(reading);
    if (!list) co_return;
    const bool clipboard = list->kind == proto::FileListKind::ClipboardFiles;
    const proto::SessionPerms perms = session.context.perms->get();
    if (!(clipboard ? perms.clipboard : perms.file_send)) {
        session.context.messages.send(hm::TransferResult{
            list->id, false,
            fill(dil::cevrilecek("Uzak bilgisayar izin vermiyor: {}"), {clipboard ? "pano" : "dosya gönderme"})});
        auto stopping = stream.stop(stop_code_refused);
        (void)co_await std::move(stopping);
        co_return;
    }
    auto receiving = receive_file_list(stream, *list, list_progress(session, false));
    Result<std::vector<std::filesystem::path>> roots = co_await std::move(receiving);
    if (!roots) {
        session.context.messages.send(hm::TransferResult{list->id, false, roots.error().full_text()});
        co_return;
    }
    auto& log = *session.context.file_log;
    log.mark_used(clipboard ? gunluk::Feature::clipboard : gunluk::Feature::file_send);
    for (const proto::FileListEntry& entry : list->entries) {
        if (!entry.folder) gunluk::file_log_record(log, entry.path, entry.size, false);
    }
    if (clipboard) {
        if (session.clipboard) session.clipboard(*roots);
        session.context.messages.send(hm::TransferResult{
            list->id, true, dil::cevrilecek("Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz")});
        co_return;
    }
    const std::string folder = roots->empty() ? "" : display_path(roots->front().parent_path());
    session.event(host::host_event::Info{dil::bicimle(dil::cevir("Dosya alındı: {}"), {folder})});
    session.context.messages.send(
        hm::TransferResult{list->id, true, fill(dil::cevrilecek("Dosyalar kaydedildi: {}"), {folder})});
}

// ---- An upload into a browsed folder (kind 4) ----

rt::awaitable<Result<void>> store_upload(quic::RecvStream& stream, Session session, UploadHeader header,
                                         UploadTarget target) {
    std::uint64_t start = 0;
    if (header.mode == WriteMode::resume && header.offset > 0) {
        auto measuring = rt::run_blocking([target = target.target] { return partial_length(target); });
        const Result<std::uint64_t> held = co_await std::move(measuring);
        if (!held || *held < header.offset) co_return std::unexpected(err_partial_missing());
        start = header.offset;
    }
    const auto progress = [session, header](std::uint64_t done) {
        session.event(
            host::host_event::TransferProgress{header.name, header.name, header.id, done, header.size, false});
    };
    auto receiving = receive_file_body(stream, target.partial, start, header.size, nullptr, progress);
    if (auto received = co_await std::move(receiving); !received) co_return received;
    auto replacing = rt::run_blocking([target] { return replace_with_partial(target.partial, target.target); });
    co_return co_await std::move(replacing);
}

rt::awaitable<void> host_receive_upload(quic::RecvStream stream, Session session) {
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
    auto resolving = rt::run_blocking(
        [home = session.context.shared->home(), settings = session.context.shared->current_config(), header = *header] {
            return browse_upload_target(home, settings, header.folder, header.name, header.mode);
        });
    Result<std::optional<UploadTarget>> target = co_await std::move(resolving);
    if (!target) {
        session.send({header->id, false, target.error().full_text()});
        co_return;
    }
    if (!*target) {
        session.send({header->id, false, std::string(proto::skipped_text)});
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
    session.send({header->id, true, dil::cevrilecek("Tamam")});
}

// ---- Sending files to the viewer ----

struct DownloadSource {
    std::filesystem::path path;
    std::uint64_t size = 0;
};

Result<DownloadSource> download_source(const config::DataDir& home, const config::Config& settings,
                                       const vm::Download& request) {
    auto resolved = resolve_browse_path(home, settings, request.path);
    if (!resolved) return std::unexpected(resolved.error());
    struct stat info {};
    if (::stat(resolved->c_str(), &info) != 0) return std::unexpected(err_open_file(Error::from_errno("{}")));
    if (S_ISDIR(info.st_mode)) return fail(dil::cevrilecek("Bu bir klasör; önce içindeki dosyalar listelenir"));
    const auto size = static_cast<std::uint64_t>(info.st_size);
    if (size < request.offset) return fail(std::string(proto::partial_mismatch_text));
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
    auto resolving =
        rt::run_blocking([home = session.context.shared->home(), settings = session.context.shared->current_config(),
                          request] { return download_source(home, settings, request); });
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
    auto listing =
        rt::run_blocking([home = session.context.shared->home(), settings = session.context.shared->current_config(),
                          path = request.path] { return JobOutcome<Listing>{browse_list(home, settings, path)}; });
    Result<JobOutcome<Listing>> outcome = co_await std::move(listing);
    if (!outcome) {
        session.send({request.request_id, false, dil::cevrilecek("Klasör okunamadı")});
    } else if (!outcome->value) {
        session.send({request.request_id, false, outcome->value.error().full_text()});
    } else {
        Listing& found = *outcome->value;
        session.context.messages.send(hm::DirListing{request.request_id, std::move(found.path), std::move(found.parent),
                                                     std::move(found.entries), std::move(found.roots), found.writable});
    }
}

Result<void> run_file_op(const config::DataDir& home, const config::Config& settings,
                         const proto::FileOpKind& operation) {
    return std::visit(Overloaded{
                          [&](const proto::file_op::NewFolder& op) -> Result<void> {
                              auto made = browse_create_folder(home, settings, op.parent, op.name);
                              if (!made) return std::unexpected(made.error());
                              return {};
                          },
                          [&](const proto::file_op::RenameItem& op) -> Result<void> {
                              auto renamed = browse_rename(home, settings, op.path, op.new_name);
                              if (!renamed) return std::unexpected(renamed.error());
                              return {};
                          },
                          [&](const proto::file_op::Trash& op) { return browse_delete(home, settings, op.path); },
                      },
                      operation);
}

rt::awaitable<void> host_file_operation(Session session, vm::FileOp request) {
    auto running =
        rt::run_blocking([home = session.context.shared->home(), settings = session.context.shared->current_config(),
                          request] { return JobOutcome<void>{run_file_op(home, settings, request.operation)}; });
    Result<JobOutcome<void>> outcome = co_await std::move(running);
    if (!outcome) {
        session.send({request.request_id, false, dil::cevrilecek("İşlem tamamlanamadı")});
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
    session.send({request.request_id, true, dil::cevrilecek("Tamam")});
}

rt::awaitable<void> host_send_clipboard_files(Session session, std::vector<std::filesystem::path> paths) {
    auto sending = send_file_list(session.context.connection, std::move(paths), proto::FileListKind::ClipboardFiles,
                                  config::random_u64(), list_progress(session, true));
    if (auto sent = co_await std::move(sending); !sent) {
        session.context.messages.send(
            hm::Notice{fill(dil::cevrilecek("Pano dosyaları gönderilemedi: {}"), {sent.error().full_text()})});
    }
}

}  // namespace

HostSessionFiles::HostSessionFiles(rt::Executor executor, host::SessionContext context, ClipboardFilesSink clipboard)
    : executor_(std::move(executor)), context_(std::move(context)), clipboard_(std::move(clipboard)) {}

void HostSessionFiles::receive_file_list(quic::RecvStream stream) const {
    (void)rt::spawn(executor_, host_receive_file_list(std::move(stream), Session{context_, clipboard_}));
}

void HostSessionFiles::receive_upload(quic::RecvStream stream) const {
    (void)rt::spawn(executor_, host_receive_upload(std::move(stream), Session{context_, clipboard_}));
}

void HostSessionFiles::file_request(proto::ViewerMsg request) const {
    Session session{context_, nullptr};
    std::visit(
        Overloaded{
            [&](vm::ListDir& list) { (void)rt::spawn(executor_, host_list_directory(session, std::move(list))); },
            [&](vm::FileOp& op) { (void)rt::spawn(executor_, host_file_operation(session, std::move(op))); },
            [&](vm::Download& download) { (void)rt::spawn(executor_, host_send_file(session, std::move(download))); },
            [](auto&) {},
        },
        request);
}

void HostSessionFiles::send_clipboard_files(std::vector<std::filesystem::path> paths) const {
    (void)rt::spawn(executor_, host_send_clipboard_files(Session{context_, nullptr}, std::move(paths)));
}

}  // namespace norvale::files
