#include "app/overlay/window.hpp"

#include <algorithm>
#include <mutex>
#include <string>
#include <utility>

#include <imgui.h>

#include "app/brand/brand.hpp"
#include "app/kit/icons.hpp"
#include "app/kit/paint.hpp"
#include "app/kit/theme.hpp"
#include "app/kit/widgets.hpp"
#include "app/overlay/row.hpp"
#include "base/thread.hpp"
#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::overlay {
namespace {

constexpr kit::Colour white{255, 255, 255, 255};
constexpr kit::Colour muted_white{190, 190, 190, 190};
constexpr kit::Colour track_white{40, 40, 40, 40};

struct Snapshot {
    Durum durum;
    bool ended = false;
};

class OverlayUi final : public qel_cizici::Uygulama {
public:
    OverlayUi(kit::Ui ui, std::shared_ptr<OverlayShared> shared, std::shared_ptr<qel_cizici::RepaintLink> waker)
        : ui_(std::move(ui)), shared_(std::move(shared)), waker_(std::move(waker)) {}

    void update(qel_cizici::UiContext& context) override;
    void on_exit() override { waker_->detach(); }

private:
    Snapshot snapshot() {
        const std::lock_guard hold(shared_->lock);
        return {shared_->durum, shared_->ended};
    }
    void place(qel_cizici::UiContext& context);
    void draw(const Durum& durum);
    void draw_header(bool copying);
    void draw_audio(bool ses, bool mikrofon);

    kit::Ui ui_;
    std::shared_ptr<OverlayShared> shared_;
    // The reader's way to wake the window, cut off as the window goes.
    std::shared_ptr<qel_cizici::RepaintLink> waker_;
    std::uint32_t placed_ = 0;
};

void OverlayUi::update(qel_cizici::UiContext& context) {
    const Snapshot now = snapshot();
    if (now.ended) {
        context.send_viewport_command(qel_cizici::CloseCommand{});
        return;
    }
    place(context);
    context.send_viewport_command(qel_cizici::InnerSizeCommand{window_width, overlay_height(now.durum)});
    draw(now.durum);
    context.request_repaint(redraw_interval);
}

void OverlayUi::place(qel_cizici::UiContext& context) {
    const auto monitor = context.monitor();
    if (placed_ >= placement_frames || !monitor) return;
    const Position at = overlay_position(monitor->min_x, monitor->min_y, monitor->max_x - monitor->min_x);
    context.send_viewport_command(qel_cizici::OuterPositionCommand{at.x, at.y});
    ++placed_;
}

void OverlayUi::draw(const Durum& durum) {
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                       ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav;
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, kit::straight(ui_.brand().primary));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, {16, 12});
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
    ImGui::Begin("##dosya-uyarisi", nullptr, flags);
    ui_.right_to_left = dil::sagdan_sola_mi();
    draw_header(!durum.items.empty());
    draw_audio(durum.ses, durum.mikrofon);
    const RowColours colours{white, muted_white, ui_.brand().accent, track_white};
    for (std::size_t i = 0; i < durum.items.size(); ++i) {
        kit::add_space(4);
        ImGui::PushID(static_cast<int>(i));
        layout_row(ui_, durum.items[i], colours);
        ImGui::PopID();
    }
    ImGui::End();
    ImGui::PopStyleVar(3);
    ImGui::PopStyleColor();
}

void OverlayUi::draw_header(bool copying) {
    const kit::Colour accent = ui_.brand().accent;
    ui_.row(12, [&] {
        const ImRect dot = kit::allocate(ui_, {12, 12});
        kit::fill_circle(*ImGui::GetWindowDrawList(), dot.GetCenter(), 5, accent);
        kit::bold_label(ui_, header_text(copying), 12, accent);
    });
}

void OverlayUi::draw_audio(bool ses, bool mikrofon) {
    const auto text = audio_text(ses, mikrofon);
    if (!text) return;
    kit::add_space(4);
    ui_.row(18, [&] {
        const ImRect icon = kit::allocate(ui_, {22, 18});
        kit::draw_speaker_icon(*ImGui::GetWindowDrawList(), icon.GetCenter().x, icon.GetCenter().y, 8, white, ses);
        kit::bold_label(ui_, *text, 12.5F, white);
    });
}

}  // namespace

float overlay_height(const Durum& durum) {
    const auto n = static_cast<float>(durum.items.size());
    const float copies = durum.items.empty() ? 58 : 96 * n + 44;
    return copies + (durum.ses || durum.mikrofon ? 26 : 0);
}

Position overlay_position(float monitor_x, float monitor_y, float monitor_width) {
    return {monitor_x + std::max((monitor_width - window_width) / 2, 0.0F), monitor_y + top_offset};
}

std::string_view header_text(bool copying) {
    return copying ? dil::cevir("Norvale · Uzak bağlantı üzerinden dosya kopyalanıyor")
                   : dil::cevir("Norvale · Uzak bağlantı sürüyor");
}

std::optional<std::string_view> audio_text(bool ses, bool mikrofon) {
    if (!ses && !mikrofon) return std::nullopt;
    if (!ses) return dil::cevir("Mikrofon açık");
    return mikrofon ? dil::cevir("Sesiniz paylaşılıyor · mikrofon açık") : dil::cevir("Sesiniz paylaşılıyor");
}

qel_cizici::PencereAyarlari overlay_window_options() {
    qel_cizici::PencereAyarlari pencere;
    pencere.baslik = brand::BRAND->product_name;
    pencere.gorunum.title = std::string(dil::cevir("Norvale — Uzak oturum"));
    pencere.gorunum.inner_size = qel_cizici::WindowSize{window_width, first_height};
    pencere.gorunum.resizable = false;
    pencere.gorunum.decorations = false;
    pencere.gorunum.active = false;
    pencere.gorunum.taskbar = false;
    pencere.gorunum.mouse_passthrough = true;
    pencere.gorunum.level = qel_cizici::WindowLevel::always_on_top;
    pencere.ortala = false;
    pencere.pano_kisayollari = true;
    pencere.kalici = false;
    return pencere;
}

std::unique_ptr<qel_cizici::Uygulama> overlay_window_creator(qel_cizici::UiContext& context, int input) {
    kit::Ui ui(context, *brand::BRAND, kit::tema_uygula(context));
    auto shared = std::make_shared<OverlayShared>();
    auto waker = std::make_shared<qel_cizici::RepaintLink>(context);
    // Never joined: a reader still blocked when the window closes ends
    // with the process.
    start_detached_thread("norvale", "dosya uyarısı girdisi okunamadı: {}",
                          [input, shared, waker] { read_state_lines(input, *shared, [&waker] { waker->request(); }); });
    return std::make_unique<OverlayUi>(std::move(ui), std::move(shared), std::move(waker));
}

}  // namespace norvale::overlay
