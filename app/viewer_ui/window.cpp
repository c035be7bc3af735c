#include "app/viewer_ui/window.hpp"

#include <SDL2/SDL_clipboard.h>
#include <SDL2/SDL_events.h>
#include <SDL2/SDL_stdinc.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <thread>
#include <utility>
#include <vector>

#include "app/brand/brand.hpp"
#include "app/kit/theme.hpp"
#include "app/kit/widgets.hpp"
#include "app/viewer_ui/files_window.hpp"
#include "app/viewer_ui/input.hpp"
#include "app/viewer_ui/local_folder.hpp"
#include "app/viewer_ui/panels.hpp"
#include "app/viewer_ui/rules.hpp"
#include "app/viewer_ui/send_dialog.hpp"
#include "app/viewer_ui/toolbar.hpp"
#include "base/log.hpp"
#include "core/cihazlar/bilinen.hpp"
#include "core/config/settings_file.hpp"
#include "core/dil/dil.hpp"
#include "core/files/fs_helpers.hpp"
#include "core/platform/file_dialogs.hpp"
#include "core/viewer/viewer.hpp"
#include "qel-cizici/arayuz/input.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"

namespace norvale::viewer_ui {

namespace {

namespace command = viewer::viewer_command;

constexpr std::uint32_t icon_size = 256;
// After `Disconnect` the session writes its record and then says `Ended`.
constexpr auto shortest_goodbye = 150ms;
constexpr auto longest_goodbye = 1s;
constexpr auto progress_repaint = 150ms;
constexpr float toast_margin_x = 14;
constexpr float toast_margin_y = 6;

static_assert(sizeof(ui_yazilim::Rgba) == 4);

// The one test of "a widget holds the keyboard": a text field is active.
bool text_field_active() {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    return g != nullptr && g->ActiveId != 0 && g->InputTextState.ID == g->ActiveId;
}

std::optional<std::string> clipboard_text() {
    std::string text = qel_cizici::window_clipboard_text();
    if (text.empty()) return std::nullopt;
    return text;
}

bool enter_pressed(const std::vector<qel_cizici::InputEvent>& events) {
    return std::ranges::any_of(events, [](const qel_cizici::InputEvent& event) {
        const auto* key = std::get_if<qel_cizici::KeyEvent>(&event);
        return key != nullptr && key->pressed &&
               (key->scancode == SDL_SCANCODE_RETURN || key->scancode == SDL_SCANCODE_KP_ENTER);
    });
}

std::vector<std::string> dropped_file_paths(const std::vector<qel_cizici::InputEvent>& events) {
    std::vector<std::string> paths;
    for (const auto& event : events) {
        const auto* drop = std::get_if<qel_cizici::FileDropped>(&event);
        if (drop != nullptr && !drop->path.empty()) paths.push_back(drop->path.string());
    }
    return paths;
}

std::optional<Point> last_pointer(std::optional<Point> pointer, const std::vector<qel_cizici::InputEvent>& events) {
    for (const auto& event : events) {
        if (const auto* moved = std::get_if<qel_cizici::PointerMoved>(&event)) pointer = Point{moved->x, moved->y};
        if (std::holds_alternative<qel_cizici::PointerGone>(event)) pointer.reset();
    }
    return pointer;
}

// The dialog's jobs on the runtime's blocking pool.
SendDialog::Runner blocking_runner(rt::Executor executor) {
    return [executor](std::function<void()> job) {
        static_cast<void>(rt::spawn(executor, [](std::function<void()> run) -> rt::awaitable<void> {
            static_cast<void>(co_await rt::run_blocking(std::move(run)));
        }(std::move(job))));
    };
}

}  // namespace

namespace {

class ViewerWindow final : public qel_cizici::Uygulama {
public:
    ViewerWindow(qel_cizici::UiContext& context, ViewerStart start)
        : runtime_(std::move(start.runtime)),
          home_(std::move(start.home)),
          services_(std::move(start.services)),
          repaint_(std::make_shared<qel_cizici::RepaintLink>(context)),
          kit_(context, *brand::BRAND, kit::tema_uygula(context)),
          send_dialog_(platform::system_file_dialogs(), blocking_runner(runtime_->executor()),
                       [link = repaint_] { link->request(); }),
          ui_(make_viewer_ui(std::move(start.target), std::move(start.password), std::move(start.support_document),
                             std::move(start.settings), files::download_dir())) {
        if (start.support_document_failed) {
            push_toast(ui_, std::string(dil::cevir("Kurumsal erişim belgesi alınamadı; karşı taraftan onay istenecek")),
                       Clock::now());
        }
        connect(context);
    }

    void update(qel_cizici::UiContext& context) override {
        const auto now = Clock::now();
        drain_events(context, now);
        refresh_picture(context);
        expire_progress(ui_, now);
        return_toolbar_at_top_edge(ui_, pointer_);
        draw(context, now);
        fit_display(context, now);
        // While the dialog shows, the window is as modal as it: no input
        // goes to the remote.
        if (is_connected(ui_) && ui_.picture_rect && !send_dialog_.showing()) forward_input(now);
    }

    void raw_input_hook(qel_cizici::UiContext& /*context*/, qel_cizici::RawInput& input) override {
        intercept_raw_input(ui_, text_field_active(), input, clipboard_text);
        frame_events_ = input.events;
        for (const auto& event : input.events) {
            if (const auto* focus = std::get_if<qel_cizici::FocusEvent>(&event)) window_focused_ = focus->focused;
        }
        pointer_at_start_ = pointer_;
        pointer_ = last_pointer(pointer_, input.events);
    }

    void on_exit() override {
        save_sound_choices();
        if (ui_.session.commands) {
            viewer::send_viewer_command(*ui_.session.commands, command::Disconnect{});
            wait_for_end();
        }
        repaint_->detach();
        ui_.session = {};
        // The runtime lets its blocking jobs end: a dialog still showing
        // would keep the process until the user closed it.
        if (send_dialog_.showing()) platform::close_file_dialogs();
        runtime_->shutdown();
    }

private:
    void connect(qel_cizici::UiContext& context);
    void drain_events(qel_cizici::UiContext& context, Clock::time_point now);
    void refresh_picture(qel_cizici::UiContext& context);
    void draw(qel_cizici::UiContext& context, Clock::time_point now);
    void draw_notices(qel_cizici::UiContext& context, Clock::time_point now, float toast_height);
    void draw_restart_confirmation(Clock::time_point now);
    void carry_out(qel_cizici::UiContext& context, const CentralFlags& flags);
    void carry_out(qel_cizici::UiContext& context, ToolbarRequests requests);
    void fit_display(qel_cizici::UiContext& context, Clock::time_point now);
    void forward_input(Clock::time_point now);
    void save_sound_choices() const;
    void wait_for_end();
    void send(std::vector<viewer::ViewerCommand> batch) const {
        send_viewer_commands(ui_.session.commands, std::move(batch));
    }

    // Declared first: every channel of the session goes before it.
    std::unique_ptr<rt::Runtime> runtime_;
    config::DataDir home_;
    ServicesFactory services_;
    // The session's way to wake the window, cut off as the window goes.
    std::shared_ptr<qel_cizici::RepaintLink> repaint_;
    kit::Ui kit_;
    SendDialog send_dialog_;
    ViewerUi ui_;
    std::vector<qel_cizici::InputEvent> frame_events_;
    bool window_focused_ = true;
    std::optional<Point> pointer_;
    std::optional<Point> pointer_at_start_;
};

void ViewerWindow::connect(qel_cizici::UiContext& context) {
    if (ui_.video_texture) context.textures().free(*std::exchange(ui_.video_texture, std::nullopt));
    auto link = repaint_;
    auto handle = viewer::start_viewer(
        runtime_->executor(), home_, ui_.config, ui_.target, session_options(ui_), [link] { link->request(); },
        services_ ? services_(runtime_->executor()) : nullptr);
    reset_for_new_session(ui_,
                          SessionEnds{std::move(handle.commands), std::move(handle.shared), std::move(handle.events)},
                          files::download_dir());
}

void ViewerWindow::drain_events(qel_cizici::UiContext& context, Clock::time_point now) {
    if (!ui_.session.events) return;
    std::vector<viewer::ViewerEvent> arrived;
    while (auto next = ui_.session.events->try_recv()) arrived.push_back(std::move(*next));
    for (const auto& next : arrived) {
        auto effects = apply_event(ui_, next, now);
        if (effects.title) context.send_viewport_command(qel_cizici::TitleCommand{std::move(*effects.title)});
        send(std::move(effects.commands));
    }
}

void ViewerWindow::refresh_picture(qel_cizici::UiContext& context) {
    (void)viewer_ui::refresh_picture(ui_, context.textures());
}

void ViewerWindow::draw(qel_cizici::UiContext& context, Clock::time_point now) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    prune_toasts(ui_.toasts, now);
    const float toast_height = ui_.toasts.empty() ? 0 : kit_.theme().body.size + (2 * toast_margin_y) + 4;
    ToolbarRequests requests;
    const float top = viewer_toolbar_panel(kit_, ui_, display.x, !send_dialog_.showing(), requests);
    const PanelInput input{enter_pressed(frame_events_), clipboard_text};
    const auto flags = viewer_central_area(kit_, ui_, central_area(display.x, display.y, top, toast_height), input);
    draw_notices(context, now, toast_height);
    draw_restart_confirmation(now);
    carry_out(context, std::move(requests));
    if (is_connected(ui_)) send(dosyalar_window(kit_, ui_.files));
    carry_out(context, flags);
}

void ViewerWindow::draw_notices(qel_cizici::UiContext& context, Clock::time_point now, float toast_height) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const auto& b = kit_.brand();
    if (toast_height > 0) {
        ImGui::SetNextWindowPos({0, display.y - toast_height});
        ImGui::SetNextWindowSize({display.x, toast_height});
        ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(b.panel));
        ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {toast_margin_x, toast_margin_y});
        ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
        ImGui::Begin("##bildirim", nullptr, area_window_flags);
        toast_label(kit_, ui_.toasts, now);
        ImGui::End();
        ImGui::PopStyleVar(2);
        ImGui::PopStyleColor();
    }
    if (!ui_.transfer_progress) return;
    ImGui::SetNextWindowPos({display.x / 2, ui_.toolbar_visible ? 70.0F : 14.0F}, ImGuiCond_Always, {0.5F, 0});
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(kit::scale(b.primary, 0.94F)));
    ImGui::PushStyleColor(ImGuiCol_Border, kit::straight(b.accent));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {16, 10});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 1);
    ImGui::Begin("##aktarim", nullptr, area_window_flags | ImGuiWindowFlags_AlwaysAutoResize);
    transfer_banner(kit_, *ui_.transfer_progress);
    ImGui::End();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
    context.request_repaint(progress_repaint);
}

void ViewerWindow::draw_restart_confirmation(Clock::time_point now) {
    if (!ui_.restart_confirm_open) return;
    constexpr const char* name = "##yeniden-baslat";
    ImGui::OpenPopup(name);
    ImGui::PushStyleColor(ImGuiCol_PopupBg, kit::straight(kit_.brand().panel));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {22, 22});
    if (ImGui::BeginPopupModal(name, nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_AlwaysAutoResize)) {
        const auto flags = restart_confirm_dialog(kit_);
        if (flags.confirm) {
            send({command::SystemCommand{proto::SystemAction::Restart}});
            push_toast(ui_, std::string(dil::cevir("Yeniden başlatma isteği gönderildi")), now);
        }
        if (flags.confirm || flags.cancel) {
            ui_.restart_confirm_open = false;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
}

// Trusting a changed key remembers it as the host of this target, under the
// role the session's own check reads, and starts again in the same frame.
void ViewerWindow::carry_out(qel_cizici::UiContext& context, const CentralFlags& flags) {
    if (flags.trusted) {
        cihazlar::cihazi_hatirla(home_, cihazlar::CihazRolu::Host, ui_.target.text, *flags.trusted,
                                 config::target_display_text(ui_.target));
        ui_.trusted_fingerprint = flags.trusted;
        ui_.key_changed.reset();
    }
    if (flags.retry || flags.trusted) connect(context);
    if (flags.close) context.send_viewport_command(qel_cizici::CloseCommand{});
}

// The local pane's reload on opening the file window belongs to that
// window's module.
void ViewerWindow::carry_out(qel_cizici::UiContext& context, ToolbarRequests requests) {
    send(std::move(requests.commands));
    if (requests.files_opened) load_folder(ui_.files);
    if (requests.pick_files) send_dialog_.open();
    if (auto chosen = send_dialog_.take_chosen()) send({std::move(*chosen)});
    if (requests.full_screen) context.send_viewport_command(qel_cizici::FullScreenCommand{*requests.full_screen});
    if (requests.close) context.send_viewport_command(qel_cizici::CloseCommand{});
}

void ViewerWindow::fit_display(qel_cizici::UiContext& context, Clock::time_point now) {
    if (!is_connected(ui_) || !ui_.host_allows_resize || !ui_.fit_resolution) return;
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    const auto step = fit_step(ui_, display.x, display.y, now);
    if (step.resize) send({*step.resize});
    if (step.repaint_after) context.request_repaint(*step.repaint_after);
}

void ViewerWindow::forward_input(Clock::time_point now) {
    const InputFrame frame{
        .widget_focused = text_field_active(), .window_focused = window_focused_, .pointer = pointer_at_start_};
    send(viewer_ui::forward_input(ui_, frame_events_, frame, now));
    send(drop_files(ui_, dropped_file_paths(frame_events_), now));
}

// Only what the user changed in this window is stored: a session that never
// played sound must not switch the user's preference off.
void ViewerWindow::save_sound_choices() const {
    if (!ui_.sound_toggled && !ui_.audio_level_moved) return;
    auto loaded = config::load_config(home_);
    if (!loaded) return;
    bool changed = false;
    if (ui_.sound_toggled && loaded->viewer_audio != ui_.sound_on) {
        loaded->viewer_audio = ui_.sound_on;
        changed = true;
    }
    if (ui_.audio_level_moved && loaded->viewer_audio_level != ui_.audio_level) {
        loaded->viewer_audio_level = ui_.audio_level;
        changed = true;
    }
    if (changed) (void)config::save_config(home_, *loaded);
}

// The session writes its record before it says `Ended`; the runtime that
// runs it goes only after that, or after a second at most.
void ViewerWindow::wait_for_end() {
    const auto start = Clock::now();
    bool ended = false;
    while (Clock::now() - start < longest_goodbye) {
        while (ui_.session.events && !ended) {
            auto next = ui_.session.events->try_recv();
            if (!next) break;
            ended = std::holds_alternative<viewer::viewer_event::Ended>(*next);
        }
        if (ended && Clock::now() - start >= shortest_goodbye) return;
        std::this_thread::sleep_for(10ms);
    }
}

}  // namespace

// The decoder's pictures are opaque, so their texels are already
// premultiplied: the newest is taken out of the frame slot and becomes the
// texture's image as it is, and the buffer the painter last copied from goes
// back to the slot for the decoder's next picture.
bool refresh_picture(ViewerUi& ui, qel_cizici::TextureRegistry& textures) {
    if (!ui.session.commands || !ui.session.shared) return false;
    const std::uint64_t seq = ui.session.shared->frame_seq();
    if (seq == ui.frame_seq) return false;
    ui.frame_seq = seq;
    viewer::Texels spare;
    if (ui.video_texture) spare = textures.spare_texels(*ui.video_texture);
    auto picture = ui.session.shared->take_picture(std::move(spare));
    if (!picture || picture->texels.empty()) return false;
    ui_yazilim::Image image{.width = picture->width, .height = picture->height, .texels = std::move(picture->texels)};
    const bool same_size = ui.video_texture && ui.frame_width == image.width && ui.frame_height == image.height;
    ui.frame_width = image.width;
    ui.frame_height = image.height;
    if (same_size) {
        textures.patch(*ui.video_texture, {0, 0}, std::move(image), {});
    } else if (ui.video_texture) {
        textures.set(*ui.video_texture, std::move(image), {});
    } else {
        ui.video_texture = textures.add(std::move(image), {});
    }
    return true;
}

qel_cizici::PencereAyarlari viewer_window_settings(const config::ConnectTarget& target) {
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = brand::BRAND->product_name;
    pencere.gorunum.title = window_title(brand::BRAND->product_name, target);
    pencere.gorunum.inner_size = qel_cizici::WindowSize{1280, 780};
    pencere.gorunum.min_inner_size = qel_cizici::WindowSize{480, 320};
    pencere.gorunum.icon = qel_cizici::WindowIcon{icon_size, icon_size, brand::brand_icon_rgba(icon_size)};
    pencere.ortala = false;
    pencere.pano_kisayollari = false;  // the keys go to the remote; the hook gives fields theirs
    pencere.kalici = true;
    return pencere;
}

qel_cizici::UygulamaKurucusu viewer_window_creator(ViewerStart start) {
    auto shared = std::make_shared<ViewerStart>(std::move(start));
    return [shared](qel_cizici::UiContext& context) -> std::unique_ptr<qel_cizici::Uygulama> {
        return std::make_unique<ViewerWindow>(context, std::move(*shared));
    };
}

}  // namespace norvale::viewer_ui
