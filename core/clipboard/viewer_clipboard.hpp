// A viewer session's clipboard sharing: the local watcher the session starts
// when it shares the clipboard, and the host's text and pasted files put on
// the local clipboard. One object per session; the watcher ends once the
// session has dropped its changes and this object (with every sink it gave
// out) is gone.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard/watcher.hpp"

namespace norvale::clipboard {

class ViewerClipboard {
public:
    // Starts the watcher, which reports on `changes`; false when the local
    // clipboard cannot be reached (`changes` is then dropped).
    bool start_watcher(ClipboardChangeSender changes);
    // Puts the host's text on the local clipboard; dropped without a watcher.
    void set_text(std::string text) const;
    // Puts the root targets of files the host pasted on the local clipboard
    // (for files::ViewerClipboardFiles); does nothing without a watcher.
    std::function<void(std::vector<ClipboardEntry>)> pasted_files_sink() const;

private:
    std::optional<ClipboardWriter> writer_;
};

}  // namespace norvale::clipboard
