// What code outside the main window uses of it: the process-wide cell
// through which any thread asks the main window for a frame, the error of a
// support connection without an institution session, and the rows of the
// file window's queue.
#pragma once

#include <functional>
#include <span>

#include "app/kit/widgets.hpp"
#include "base/error.hpp"
#include "core/viewer/kuyruk_turleri.hpp"

namespace qel_cizici {
class UiContext;
}

namespace norvale::main_ui {

// Fills the cell with the main window's context; only the first fill counts.
void fill_repaint_cell(const qel_cizici::UiContext& context);
// The window's end, before its context goes: threads that outlive it (the
// update's) then ask nobody.
void empty_repaint_cell();
// From any thread: asks the main window for a new frame; nothing when this
// process has no main window (yet).
void request_main_repaint();

// "Kurumsal oturum açık değil", translated.
Error no_kurum_session_error();

// One row per queue entry, in order, as wide as the layout's free width and
// as high as an interactive widget, laid out right to left on such pages;
// `paint_row` fills each.
void queue_rows(kit::Ui& ui, std::span<const kuyruk::KuyrukOgesi> entries,
                const std::function<void(const kuyruk::KuyrukOgesi&)>& paint_row);

}  // namespace norvale::main_ui
