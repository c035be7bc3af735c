#include "core/clipboard/viewer_clipboard.hpp"

#include <utility>

namespace norvale::clipboard {

bool ViewerClipboard::start_watcher(ClipboardChangeSender changes) {
    auto started = start_clipboard_watcher(std::move(changes));
    if (!started) return false;
    writer_.emplace(std::move(*started));
    return true;
}

void ViewerClipboard::set_text(std::string text) const {
    if (writer_) writer_->set_clipboard_text(std::move(text));
}

std::function<void(std::vector<ClipboardEntry>)> ViewerClipboard::pasted_files_sink() const {
    return [writer = writer_](std::vector<ClipboardEntry> roots) {
        if (writer) writer->set_clipboard_files(std::move(roots));
    };
}

}  // namespace norvale::clipboard
