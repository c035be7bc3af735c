// One file copy as a row: a document with an arrow for its direction, then
// which way it goes, which file, a progress bar and how far it is. The
// overlay, the viewer's transfer card and the main window draw copies so.
#pragma once

#include "app/kit/widgets.hpp"
#include "app/overlay/items.hpp"

namespace norvale::overlay {

struct RowColours {
    kit::Colour icon;    // the document and the file's name
    kit::Colour muted;   // the direction and the sizes
    kit::Colour accent;  // the arrow and the bar's filled part
    kit::Colour track;   // the bar's empty part
};

// Draws `item` across the available width at the cursor, mirrored on a
// right-to-left page. A row is named within the toolkit's current ID scope:
// the caller gives each row of a list a scope of its own (its place).
void layout_row(kit::Ui& ui, const Item& item, const RowColours& colours);

}  // namespace norvale::overlay
