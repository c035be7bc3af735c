#include "app/viewer_ui/rules.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/overlay/labels.hpp"
#include "app/viewer_ui/file_rules.hpp"
#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "proto/metin.hpp"
#include "rt/detail/result.hpp"

namespace norvale::viewer_ui {

namespace event = viewer::viewer_event;
namespace command = viewer::viewer_command;

const std::array<IzinSatiri, 7> izin_satirlari{{
    {"input", &proto::SessionPerms::input, "Fare ve klavye denetimi", "Uzaktaki kişi bu bilgisayarı kullanabilir."},
    {"clipboard", &proto::SessionPerms::clipboard, "Pano", "Kopyalanan metin ve dosyalar iki yönde paylaşılır."},
    {"file_send", &proto::SessionPerms::file_send, "Dosya gönderme",
     "Uzaktaki kişi bu bilgisayara dosya gönderebilir."},
    {"file_browse", &proto::SessionPerms::file_browse, "Uzak dosyalara göz atma",
     "Bu bilgisayardaki dosyaları listeleyip indirebilir, yükleyebilir."},
    {"audio_out", &proto::SessionPerms::audio_out, "Sistem sesini dinleme",
     "Bu bilgisayarda çalan ses karşı tarafa gider."},
    {"audio_in", &proto::SessionPerms::audio_in, "Mikrofonla konuşma",
     "Uzaktaki kişinin sesi bu bilgisayarda duyulur."},
    {"restart", &proto::SessionPerms::restart, "Yeniden başlatma",
     "Uzaktaki kişi bu bilgisayarı yeniden başlatabilir."},
}};

command::Queue list_remote_folder(DosyalarUi& files, std::string path) {
    files.listing_pending = true;
    return command::Queue{kuyruk::komut::Listele{std::move(path)}};
}

namespace {

void on_identity(ViewerUi& ui, const event::DeviceIdentity& e, Clock::time_point now) {
    ui.fingerprint = e.fingerprint;
    ui.known_device = e.known;
    if (e.known && !e.name.empty()) {
        push_toast(ui, dil::bicimle(dil::cevir("Bilinen cihaz: {} ({})"), {e.name, e.fingerprint}), now);
    } else if (!e.known) {
        push_toast(ui, dil::bicimle(dil::cevir("Bu cihaz ilk kez görülüyor. Cihaz anahtarı: {}"), {e.fingerprint}),
                   now);
    }
}

void on_permissions(ViewerUi& ui, const event::Permissions& e, Clock::time_point now) {
    if (ui.perms_known) {
        for (const auto& row : izin_satirlari) {
            if (ui.remote_perms.*row.field && !(e.perms.*row.field)) {
                push_toast(ui,
                           dil::bicimle(dil::cevir("Uzak bilgisayar bu özelliği kapattı: {}"), {dil::cevir(row.label)}),
                           now);
            }
        }
    }
    ui.remote_perms = e.perms;
    ui.perms_known = true;
}

void on_progress(ViewerUi& ui, const event::FileProgress& e, Clock::time_point now) {
    if (e.done < e.total || !e.path.empty()) {
        ui.transfer_progress = e;
    } else {
        ui.transfer_progress.reset();
    }
    ui.progress_at = now;
}

void on_audio(ViewerUi& ui, const event::AudioState& e, Clock::time_point now) {
    ui.sound_on = e.remote;
    ui.mic_on = e.microphone;
    if (e.error) {
        ui.mic_error = e.error;
        push_toast(ui, dil::bicimle(dil::cevir("Mikrofon açılamadı: {}"), {*e.error}), now);
    }
}

void on_browse_allowed(ViewerUi& ui, const event::FileBrowseAllowed& e, Clock::time_point now) {
    ui.files.browse_allowed = e.allowed;
    if (!e.allowed && ui.files.open) {
        ui.files.open = false;
        push_toast(ui, std::string(dil::cevir("Uzak bilgisayar dosyalara göz atma iznini geri aldı")), now);
    }
}

void on_listing(ViewerUi& ui, const event::DirectoryListing& e, EventEffects& effects) {
    auto& files = ui.files;
    files.listing_pending = false;
    files.remote_error.reset();
    files.remote_selection.clear();
    if (e.listing.path.empty() && e.listing.roots.size() == 1) {
        effects.commands.emplace_back(list_remote_folder(files, e.listing.roots.front().path));
    }
    files.remote_listing = e.listing;
    files.remote_folded = folded_names(e.listing);
}

// A success travels as a refusal of kind 1; its folder is read again.
void on_op_result(ViewerUi& ui, const event::RequestRefused& e, Clock::time_point now, EventEffects& effects) {
    auto& files = ui.files;
    files.listing_pending = false;
    if (e.kind == 1) {
        files.remote_error.reset();
        if (files.remote_listing) effects.commands.emplace_back(list_remote_folder(files, files.remote_listing->path));
        return;
    }
    push_toast(ui, dil::cevir_ileti(e.text), now);
    files.remote_error = e.text;
}

void on_connected(ViewerUi& ui, const event::Connected& e, EventEffects& effects, std::string_view product) {
    effects.title = connected_title(product, e.host);
    ui.swap_active = ui.config.swap_cmd_ctrl && e.host.os == proto::Platform::MacOs;
    ui.remote_info = e.host;
    ui.route = e.route;
    ui.state = state::Connected{};
}

// The core's texts arrive translated; the runtime knows no language, so its
// time-out, found by its kind on its own link, is put in the window's.
std::string ended_reason(const event::Ended& e) {
    if (!e.error) return e.text;
    const auto own_timeout = [](const Error& link) {
        const auto timed_out = rt::WaitFailure::timed_out;
        return link.is(timed_out) && (link.cause() == nullptr || !link.cause()->is(timed_out));
    };
    std::string shown;
    for (const Error* link = &*e.error; link != nullptr; link = link->cause()) {
        if (!shown.empty()) shown += ": ";
        shown += own_timeout(*link) ? dil::cevir(rt::timeout_text) : std::string_view(link->text());
    }
    return shown;
}

void on_ended(ViewerUi& ui, const event::Ended& e) {
    ui.focus_password = true;
    ui.state = state::Ended{ended_reason(e)};
    ui.session.commands.reset();
}

}  // namespace

void push_toast(ViewerUi& ui, std::string text, Clock::time_point now) { ui.toasts.push_back({now, std::move(text)}); }

EventEffects apply_event(ViewerUi& ui, const viewer::ViewerEvent& next, Clock::time_point now) {
    EventEffects effects;
    std::visit(Overloaded{
                   [&](const event::Status& e) { ui.state = state::Connecting{e.text}; },
                   [&](const event::WaitingForApproval&) { ui.state = state::AwaitingApproval{}; },
                   [&](const event::Connected& e) { on_connected(ui, e, effects, brand::BRAND->product_name); },
                   [&](const event::StreamSize& e) { ui.video.display = e.display; },
                   [&](const event::FrameStats& e) { ui.stats = e; },
                   [&](const event::Info& e) { push_toast(ui, e.text, now); },
                   [&](const event::FileProgress& e) { on_progress(ui, e, now); },
                   [&](const event::RemoteClipboardFiles& e) { ui.remote_clipboard_files = e.files; },
                   [&](const event::HostInfo& e) {
                       ui.host_allows_resize = e.allow_resize;
                       ui.sent_fit.reset();
                   },
                   [&](const event::DeviceIdentity& e) { on_identity(ui, e, now); },
                   [&](const event::DeviceKeyChanged& e) { ui.key_changed = e; },
                   [&](const event::Permissions& e) { on_permissions(ui, e, now); },
                   [&](const event::MicrophonePlaying& e) { ui.remote_talking = e.playing; },
                   [&](const event::AudioState& e) { on_audio(ui, e, now); },
                   [&](const event::FileBrowseAllowed& e) { on_browse_allowed(ui, e, now); },
                   [&](const event::DirectoryListing& e) { on_listing(ui, e, effects); },
                   [&](const event::RequestRefused& e) { on_op_result(ui, e, now, effects); },
                   [&](const event::QueueSnapshot& e) { ui.files.queue = e.snapshot; },
                   [&](const event::Ended& e) { on_ended(ui, e); },
               },
               next);
    return effects;
}

void prune_toasts(std::vector<Toast>& toasts, Clock::time_point now) {
    std::erase_if(toasts, [now](const Toast& toast) { return now >= toast.at && now - toast.at >= toast_life; });
}

std::optional<std::string_view> shown_toast(const std::vector<Toast>& toasts) {
    if (toasts.empty()) return std::nullopt;
    return toasts.back().text;
}

void expire_progress(ViewerUi& ui, Clock::time_point now) {
    if (ui.transfer_progress && now - ui.progress_at > progress_life) ui.transfer_progress.reset();
}

namespace {

std::uint32_t fit_side(float points) {
    const double rounded = std::round(static_cast<double>(points));
    if (!(rounded >= 1.0)) return 1;  // also a side that is not a number
    return rounded >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())
               ? std::numeric_limits<std::uint32_t>::max()
               : static_cast<std::uint32_t>(rounded);
}

bool within(std::uint32_t a, std::uint32_t b, std::uint32_t tolerance) { return (a > b ? a - b : b - a) <= tolerance; }

}  // namespace

FitStep fit_step(ViewerUi& ui, float width, float height, Clock::time_point now) {
    const FitSize size{fit_side(width), fit_side(height)};
    if (ui.sent_fit && within(size.width, ui.sent_fit->width, fit_tolerance) &&
        within(size.height, ui.sent_fit->height, fit_tolerance)) {
        ui.pending_fit.reset();
        return {};
    }
    if (!ui.pending_fit || !within(size.width, ui.pending_fit->width, fit_tolerance) ||
        !within(size.height, ui.pending_fit->height, fit_tolerance)) {
        ui.pending_fit = PendingFit{size.width, size.height, now};
        return {.resize = std::nullopt, .repaint_after = fit_recheck};
    }
    if (now - ui.pending_fit->since >= fit_settle_time) {
        ui.sent_fit = size;
        ui.pending_fit.reset();
        return {.resize = command::Resize{size.width, size.height}, .repaint_after = std::nullopt};
    }
    return {.resize = std::nullopt, .repaint_after = fit_recheck};
}

PictureRect central_area(float width, float height, float toolbar_height, float toast_height) {
    return {0, toolbar_height, width, height - toast_height - toolbar_height};
}

PictureRect picture_rect(float left, float top, float area_width, float area_height, float width, float height) {
    float scale = std::min(area_width / width, area_height / height);
    if (std::isnan(area_height / height)) scale = area_width / width;
    const float shown_width = width * scale;
    const float shown_height = height * scale;
    return {left + ((area_width - shown_width) / 2), top + ((area_height - shown_height) / 2), shown_width,
            shown_height};
}

std::string stats_text(const event::FrameStats& stats, std::string_view route) {
    return fmt::format("{:.0f} fps · {:.1f} Mbps · {:.0f} ms · {}x{} · {}", stats.fps, stats.mbps, stats.rtt_ms,
                       stats.width, stats.height, route);
}

TransferTexts transfer_texts(const event::FileProgress& progress) {
    auto labels = overlay::copy_item_labels(progress.outgoing, progress.name, progress.path);
    const float fraction =
        static_cast<float>(progress.done) / static_cast<float>(std::max<std::uint64_t>(progress.total, 1));
    constexpr double mega = 1'000'000.0;
    return {
        .heading = dil::bicimle(dil::cevir("Dosya kopyalanıyor · {}"), {labels.direction}),
        .file = std::move(labels.file),
        .fraction = fraction,
        .amounts = fmt::format("%{:.0f}  ·  {:.1f} / {:.1f} MB", static_cast<double>(fraction) * 100.0,
                               static_cast<double>(progress.done) / mega, static_cast<double>(progress.total) / mega)};
}

std::string window_title(std::string_view product, const config::ConnectTarget& target) {
    return fmt::format("{} — {}", product, config::target_display_text(target));
}

std::string connected_title(std::string_view product, const viewer::AcceptedHost& host) {
    return fmt::format("{} — {} ({})", product, host.name, proto::platform_name(host.os));
}

std::string clipboard_names(const event::RemoteClipboardList& files) {
    const std::string first = files.names.empty() ? std::string() : files.names.front();
    if (files.count <= 1) return first;
    return dil::bicimle(dil::cevir("{} ve {} dosya daha"), {first, std::to_string(files.count - 1)});
}

}  // namespace norvale::viewer_ui
