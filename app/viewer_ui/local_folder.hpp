// The local pane's folder read from the disk.
#pragma once

#include "app/viewer_ui/state.hpp"

namespace norvale::viewer_ui {

// Reloads the local pane: empties its entries and selection, creates the
// folder (with its parents) when it is missing and lists it in the order
// the system gives. Unfinished transfers and entries that cannot be read
// are left out; a failure leaves the entries empty and sets the local
// error ("Klasör açılamadı: {}" or "Klasör okunamadı: {}", translated).
void load_folder(DosyalarUi& files);

}  // namespace norvale::viewer_ui
