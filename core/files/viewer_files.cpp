#include "core/files/viewer_files.hpp"

#include <filesystem>
#include <mutex>
#include <string>
#include <utility>

#include "core/dil/dil.hpp"
#include "core/files/browser.hpp"
#include "core/files/file_list.hpp"
#include "core/files/fs_helpers.hpp"
#include "proto/frame.hpp"
#include "rt/task.hpp"

namespace norvale::files {

namespace detail {
struct ClipboardCell {
    mutable std::mutex mutex;
    PastedFilesSink sink;

    void set_files(std::vector<viewer::ClipboardEntry> files) const {
        std::lock_guard lock(mutex);
        if (sink) sink(std::move(files));
    }
};
}  // namespace detail

namespace {

namespace ve = viewer::viewer_event;
namespace vm = proto::viewer_msg;
using Cell = std::shared_ptr<detail::ClipboardCell>;

ListProgressReport window_progress(viewer::EventSink sink, bool outgoing) {
    return [sink = std::move(sink), outgoing](const ListProgress& at) {
        sink.push_and_repaint(ve::FileProgress{at.label, at.path, at.id, at.done, at.total, outgoing});
    };
}

rt::awaitable<void> viewer_send_clipboard_files(viewer::SessionContext context,
                                                std::vector<viewer::ClipboardEntry> files, bool send,
                                                std::uint64_t id) {
    std::vector<std::filesystem::path> paths(files.begin(), files.end());
    const auto kind = send ? proto::FileListKind::SendFiles : proto::FileListKind::ClipboardFiles;
    auto sending = send_file_list(context.connection, std::move(paths), kind, id, window_progress(context.sink, true));
    const Result<void> sent = co_await std::move(sending);
    if (sent) co_return;
    if (!send) context.paste_failed->exchange(true);
    context.sink.push_and_repaint(
        ve::Info{dil::bicimle(dil::cevir("Dosya gönderilemedi: {}"), {sent.error().full_text()})});
}

// What the session and the host learn of a list that arrived whole.
void report_received(const viewer::SessionContext& context, const detail::ClipboardCell& clipboard,
                     const proto::ClipboardFileList& list, const std::vector<std::filesystem::path>& roots) {
    const bool pasted = list.kind == proto::FileListKind::ClipboardFiles;
    gunluk::SessionFileLog& log = *context.file_log;
    log.mark_used(pasted ? gunluk::Feature::clipboard : gunluk::Feature::file_send);
    for (const proto::FileListEntry& entry : list.entries) {
        if (!entry.folder) gunluk::file_log_record(log, entry.path, entry.size, false);
    }
    if (pasted) {
        clipboard.set_files(std::vector<viewer::ClipboardEntry>(roots.begin(), roots.end()));
        context.sink.push(ve::Info{std::string(dil::cevir("Uzak dosyalar panonuza kopyalandı — yapıştırabilirsiniz"))});
    } else {
        context.sink.push(
            ve::Info{dil::yer_tutuculari_doldur("Dosyalar kaydedildi: {}", {display_path(download_dir())})});
    }
    context.messages.send(vm::TransferResult{list.id, true, std::string(dil::cevir("İzleyici dosyaları aldı"))});
    if (context.sink.repaint) context.sink.repaint();
}

rt::awaitable<Result<void>> receive_list(quic::RecvStream& stream, viewer::SessionContext context, Cell clipboard) {
    auto reading = proto::read_clipboard_file_list(stream);
    Result<proto::ClipboardFileList> list = co_await std::move(reading);
    if (!list) co_return std::unexpected(list.error());
    auto receiving = receive_file_list(stream, *list, window_progress(context.sink, false));
    const Result<std::vector<std::filesystem::path>> roots = co_await std::move(receiving);
    if (!roots) co_return std::unexpected(roots.error());
    report_received(context, *clipboard, *list, *roots);
    co_return Result<void>{};
}

rt::awaitable<void> viewer_receive_clipboard_files(quic::RecvStream stream, viewer::SessionContext context,
                                                   Cell clipboard) {
    auto receiving = receive_list(stream, context, std::move(clipboard));
    const Result<void> received = co_await std::move(receiving);
    if (received) co_return;
    context.sink.push_and_repaint(
        ve::Info{dil::bicimle(dil::cevir("Dosya alınamadı: {}"), {received.error().full_text()})});
}

}  // namespace

ViewerClipboardFiles::ViewerClipboardFiles(rt::Executor executor, viewer::SessionContext context)
    : executor_(std::move(executor)),
      context_(std::move(context)),
      clipboard_(std::make_shared<detail::ClipboardCell>()) {}

void ViewerClipboardFiles::use_clipboard(PastedFilesSink sink) const {
    std::lock_guard lock(clipboard_->mutex);
    clipboard_->sink = std::move(sink);
}

void ViewerClipboardFiles::send_files(std::vector<viewer::ClipboardEntry> files, bool send, std::uint64_t id) const {
    (void)rt::spawn(executor_, viewer_send_clipboard_files(context_, std::move(files), send, id));
}

void ViewerClipboardFiles::receive(quic::RecvStream stream) const {
    (void)rt::spawn(executor_, viewer_receive_clipboard_files(std::move(stream), context_, clipboard_));
}

}  // namespace norvale::files
