#include "app/main_ui/window.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <mutex>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "app/brand/brand.hpp"
#include "app/kit/fonts.hpp"
#include "app/kit/modal.hpp"
#include "app/kit/rtl_text.hpp"
#include "app/kurulum/status_text.hpp"
#include "app/main_ui/prompt.hpp"
#include "app/main_ui/services.hpp"
#include "app/resim/resim.hpp"
#include "base/log.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::main_ui {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view log_target = "norvale::main_ui";
constexpr ImGuiWindowFlags panel_flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                         ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;

// A panel of the window at `pos` of `size`, filled with `fill`.
void panel(const char* id, ImVec2 pos, ImVec2 size, kit::Colour fill, ImVec2 padding,
           const std::function<void()>& contents) {
    ImGui::SetNextWindowPos(pos);
    ImGui::SetNextWindowSize(size);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(fill));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, padding);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin(id, nullptr, panel_flags);
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
    contents();
    ImGui::End();
}

ui_yazilim::Image premultiplied_image(resim::Resim picture) {
    resim::premultiply_alpha(picture);
    ui_yazilim::Image image{.width = picture.width, .height = picture.height, .texels = {}};
    image.texels.reserve(static_cast<std::size_t>(picture.width) * picture.height);
    for (std::size_t i = 0; i + 3 < picture.rgba.size(); i += 4) {
        image.texels.push_back({picture.rgba[i], picture.rgba[i + 1], picture.rgba[i + 2], picture.rgba[i + 3]});
    }
    return image;
}

}  // namespace

void MainWindow::update(qel_cizici::UiContext& context) {
    const auto now = Clock::now();
    ui_.right_to_left = dil::sagdan_sola_mi();
    take_host_events(context, now);
    take_kurum_events(now);
    start_online_round(*state_.runtime, state_.config, state_.kurum.book, state_.last_check, state_.kurum_tx, now);
    expire_transfers(state_.host_state.transfers, now);
    load_logo(context);
    sync_banner(context);
    take_tray_commands(context);
    if (state_.raise_asked->exchange(false)) bring_forward(context);
    const UpdateCheckCopy check = take_update_check(now);
    draw_panels(check);
    expire_toasts(state_.host_state.toasts, now);
    draw_toast();
    device_dialogs(ui_, state_);
    approval_step(context, now);
    context.request_repaint(state_.host_state.transfers.empty() ? idle_repaint : copying_repaint);
}

void MainWindow::on_exit() {
    empty_repaint_cell();
    state_.host.end_all_sessions();
    const auto deadline = Clock::now() + session_end_wait;
    while (state_.host.active_sessions() != 0 && Clock::now() < deadline) std::this_thread::sleep_for(20ms);
}

void MainWindow::take_host_events(qel_cizici::UiContext& context, Clock::time_point now) {
    for (;;) {
        auto next = state_.host_events.try_recv();
        if (!next) return;
        const EventEffects effects = apply_host_event(state_.host_state, std::move(*next), now);
        if (effects.reload_known_devices) state_.known_devices = cihazlar::bilinen_cihazlari_yukle(state_.home);
        if (effects.bring_forward) bring_forward(context);
    }
}

void MainWindow::take_kurum_events(Clock::time_point now) {
    const KurumTargets targets{state_.kurum, state_.devices, state_.host_state, state_.home};
    for (;;) {
        auto next = state_.kurum_rx.try_recv();
        if (!next) return;
        if (apply_kurum_event(targets, std::move(*next), now)) {
            start_book_sync(*state_.runtime, state_.kurum, state_.config, state_.home, state_.kurum_tx);
        }
    }
}

void MainWindow::bring_forward(qel_cizici::UiContext& context) const {
    context.send_viewport_command(qel_cizici::VisibleCommand{true});
    context.send_viewport_command(qel_cizici::MinimizedCommand{false});
    context.send_viewport_command(qel_cizici::FocusCommand{});
    context.send_viewport_command(qel_cizici::AttentionCommand{});
}

void MainWindow::take_tray_commands(qel_cizici::UiContext& context) {
    for (;;) {
        auto next = state_.tray_rx.try_recv();
        if (!next) return;
        const TrayOutcome outcome = tray_outcome(*next);
        if (outcome.show) {
            context.send_viewport_command(qel_cizici::VisibleCommand{true});
            context.send_viewport_command(qel_cizici::MinimizedCommand{false});
            context.send_viewport_command(qel_cizici::FocusCommand{});
        }
        if (outcome.open_settings) {
            state_.settings_draft = config::clone_config(state_.config);
            state_.known_devices = cihazlar::bilinen_cihazlari_yukle(state_.home);
            state_.section = Section::ayarlar;
        }
        if (outcome.read_switches) {
            const config::Config saved = state_.host.settings();
            take_tray_switches(saved, state_.config);
            take_tray_switches(saved, state_.settings_draft);
        }
        if (outcome.check_updates) {
            state_.update_notices.asked = true;
            state_.update_check.wake.wake();  // nowhere when no check runs
        }
    }
}

UpdateCheckCopy MainWindow::take_update_check(Clock::time_point now) {
    UpdateCheckCopy check;
    if (const auto& shared = state_.update_check.state) {
        const std::lock_guard hold(shared->lock);
        check = {shared->state.newer_version, shared->state.last_error, shared->state.checks_done};
    }
    if (auto notice = update_notice(state_.update_notices, check, ui_.brand().product_name, state_.version)) {
        state_.host_state.notify(std::move(*notice), now);
    }
    // Until the content area shows it, the update's state goes to the log.
    if (auto line = kurulum::update_status_text(update::update_status()); line && line != state_.update_line) {
        log::info("norvale", "güncelleme durumu", {{"durum", *line}});
        state_.update_line = std::move(line);
    }
    return check;
}

void MainWindow::load_logo(qel_cizici::UiContext& context) {
    if (logo_ || ui_.brand().logo.rgba.empty()) return;
    logo_ = context.textures().add(premultiplied_image(ui_.brand().logo), {});
}

void MainWindow::sync_banner(qel_cizici::UiContext& context) {
    if (!banner_) {
        const https::Agent agent{.user_agent = fmt::format("Norvale/{}", state_.version)};
        banner_ = ads::start_ads_banner({.address = ui_.brand().ads_url, .agent = agent}, request_main_repaint);
    }
    ads::sync_ads_banner(*banner_, context);
}

void MainWindow::draw_panels(const UpdateCheckCopy& check) {
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const brand::Brand& b = ui_.brand();
    const bool rtl = ui_.right_to_left;
    const float content_width = std::max(0.0F, viewport.Size.x - rail_width);
    const ImVec2 rail_pos{rtl ? viewport.Pos.x + content_width : viewport.Pos.x, viewport.Pos.y};
    const ImVec2 content_pos{rtl ? viewport.Pos.x : viewport.Pos.x + rail_width, viewport.Pos.y};
    panel("##gezinti", rail_pos, {rail_width, viewport.Size.y}, b.panel, {14, 16},
          [&] { draw_navigation(ui_, state_, rtl, logo_); });
    const ImRect content_area{content_pos, {content_pos.x + content_width, viewport.Pos.y + viewport.Size.y}};
    const float banner = ads::ads_banner_panel(*banner_, ui_, content_area);
    panel("##icerik", content_pos, {content_width, std::max(0.0F, viewport.Size.y - banner)}, b.background, {26, 22},
          [&] {
              ImGui::BeginChild("content_scroll", {0, 0}, false, ImGuiWindowFlags_NoBackground);
              main_content(ui_, state_, check);
              ImGui::EndChild();
          });
}

void MainWindow::draw_toast() const {
    const Toast* toast = shown_toast(state_.host_state.toasts);
    if (toast == nullptr) return;
    const ImVec2 margin{16, 9};
    const ImVec2 offset{113, -24};
    const float size = ui_.theme().body.size;
    ImFont* font = ui_.font({kit::bold_family, size});
    const std::string shown = kit::display_order(toast->text);
    const ImVec2 text = font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size());
    const ImGuiViewport& viewport = *ImGui::GetMainViewport();
    const ImVec2 bottom_centre{viewport.GetCenter().x + offset.x, viewport.Pos.y + viewport.Size.y + offset.y};
    const ImVec2 min{bottom_centre.x - text.x / 2 - margin.x, bottom_centre.y - text.y - 2 * margin.y};
    const ImVec2 max{bottom_centre.x + text.x / 2 + margin.x, bottom_centre.y};
    ImDrawList& painter = *ImGui::GetForegroundDrawList();
    kit::draw_shadow(painter, min, max, 20, {0, 4}, 14, kit::Colour{0, 0, 0, 40});
    painter.AddRectFilled(min, max, kit::packed(ui_.brand().primary), 20);
    painter.AddText(font, size, {min.x + margin.x, min.y + margin.y}, IM_COL32_WHITE, shown.data(),
                    shown.data() + shown.size());
}

void MainWindow::approval_step(qel_cizici::UiContext& context, Clock::time_point now) {
    auto& approvals = state_.host_state.approvals;
    if (approvals.empty()) return;
    PendingApproval& shown = approvals.front();
    const std::uint64_t id = shown.request_id;
    if (state_.prompt_request != id) {
        state_.prompt_request = id;
        state_.prompt_since = now;
    }
    std::optional<host::ApprovalAnswer> decision;
    const std::array<kit::Modal, 1> dialogs{
        {{.id = "##approval-" + std::to_string(id),
          .look = kit::modal_look(ui_.brand(), 0),
          .width = prompt_width,
          .body = [&] { decision = approval_prompt(ui_, shown, now, state_.prompt_since + answer_guard); }}}};
    // Drawn again at once while the prompt takes its size, so that it never
    // shows half laid out until the countdown's next repaint.
    const bool sizing = kit::show_modals(dialogs);
    if (decision) {
        state_.host.answer_approval(id, *decision);
        remove_approval(approvals, id);
    }
    context.request_repaint(sizing ? std::chrono::milliseconds(0) : prompt_repaint);
}

}  // namespace norvale::main_ui
