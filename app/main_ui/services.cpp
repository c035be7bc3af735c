#include "app/main_ui/services.hpp"

#include <chrono>
#include <mutex>

#include "core/dil/dil.hpp"
#include "qel-cizici/arayuz/context.hpp"

namespace norvale::main_ui {
namespace {

// Held while a request is posted, so that the window cannot end under it.
std::mutex repaint_lock;
const qel_cizici::UiContext* repaint_cell = nullptr;
bool repaint_cell_filled = false;

}  // namespace

void fill_repaint_cell(const qel_cizici::UiContext& context) {
    const std::lock_guard hold(repaint_lock);
    if (repaint_cell_filled) return;
    repaint_cell_filled = true;
    repaint_cell = &context;
}

void empty_repaint_cell() {
    const std::lock_guard hold(repaint_lock);
    repaint_cell = nullptr;
}

void request_main_repaint() {
    const std::lock_guard hold(repaint_lock);
    if (repaint_cell != nullptr) repaint_cell->request_repaint(std::chrono::milliseconds(0));
}

Error no_kurum_session_error() { return Error(std::string(dil::cevir("Kurumsal oturum açık değil"))); }

void queue_rows(kit::Ui& ui, std::span<const kuyruk::KuyrukOgesi> entries,
                const std::function<void(const kuyruk::KuyrukOgesi&)>& paint_row) {
    for (const auto& entry : entries) ui.row(ui.theme().widget_height, [&] { paint_row(entry); });
}

}  // namespace norvale::main_ui
