#include "core/kuyruk/viewer_kuyruk.hpp"

#include <utility>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "core/files/records.hpp"
#include "rt/task.hpp"

namespace norvale::kuyruk {
namespace {

constexpr std::string_view log_target = "norvale_core::viewer";

Kuyruk start_queue(const rt::Executor& executor, const viewer::SessionContext& context, KuyrukSureleri sureler) {
    auto [events, received] = rt::mpsc::unbounded<KuyrukOlayi>();
    (void)rt::spawn(executor, viewer_file_log_task(std::move(received), context.file_log, context.sink));
    return kuyrugu_baslat(executor, context.connection, context.messages, std::move(events), sureler);
}

}  // namespace

ViewerSessionQueue::ViewerSessionQueue(rt::Executor executor, const viewer::SessionContext& context,
                                       KuyrukSureleri sureler)
    : executor_(std::move(executor)), kuyruk_(start_queue(executor_, context, sureler)) {}

bool ViewerSessionQueue::offer_listing(const proto::host_msg::DirListing& listing) const {
    auto copy = listing;
    return kuyruk_.bekleyenler()->listeler.tamamla(listing.request_id, copy);
}

bool ViewerSessionQueue::offer_request_result(const proto::host_msg::RequestResult& result) const {
    auto copy = result;
    return kuyruk_.bekleyenler()->yanitlar.tamamla(result.request_id, copy);
}

void ViewerSessionQueue::download_stream(quic::RecvStream stream) const {
    (void)rt::spawn(executor_, viewer_download_stream(std::move(stream), kuyruk_.bekleyenler()));
}

rt::awaitable<void> viewer_download_stream(quic::RecvStream stream, std::shared_ptr<Bekleyenler> pending_downloads) {
    auto reading = files::read_download_header(stream);
    Result<files::DownloadHeader> header = co_await std::move(reading);
    if (!header) {
        log::debug(log_target, "indirme başlığı okunamadı: " + header.error().full_text());
        co_return;
    }
    const std::uint64_t id = header->id;
    IndirmeAkisi handed{std::move(*header), std::move(stream)};
    if (!pending_downloads->indirmeler.tamamla(id, handed)) {
        log::debug(log_target, "beklenmeyen indirme akışı atıldı");
    }
}

rt::awaitable<void> viewer_file_log_task(OlayReceiver events, std::shared_ptr<gunluk::SessionFileLog> file_log,
                                         viewer::EventSink sink) {
    namespace ve = viewer::viewer_event;
    for (;;) {
        auto receiving = events.recv();
        std::optional<KuyrukOlayi> event = co_await std::move(receiving);
        if (!event) co_return;
        std::visit(
            Overloaded{
                [&](olay::Ozet& ozet) { sink.push_and_repaint(ve::QueueSnapshot{std::move(ozet.ozet)}); },
                [&](olay::Bildirim& bildirim) { sink.push_and_repaint(ve::Info{dil::cevir_ileti(bildirim.metin)}); },
                [&](olay::Kaydet& kaydet) {
                    if (file_log) {
                        gunluk::file_log_record(*file_log, kaydet.kayit.ad, kaydet.kayit.boyut, kaydet.kayit.giden);
                    }
                },
            },
            *event);
    }
}

}  // namespace norvale::kuyruk
