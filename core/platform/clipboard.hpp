// The clipboard access layer: reads and writes the local clipboard's text
// and list of copied files, and waits for the clipboard to change. One
// object is used by one thread, which must keep calling `wait` while it
// holds the clipboard, since other applications paste through it.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"

namespace norvale::platform {

using ClipboardEntry = std::string;  // one absolute local path of a copied file or folder

// One change of the local clipboard, as a session's clipboard watcher
// reports it to whichever end of the session runs the watcher.
namespace clipboard_change {
struct Text {
    std::string text;
};
struct Files {
    std::vector<std::string> files;  // absolute paths, in clipboard order
};
}  // namespace clipboard_change
using ClipboardChange = std::variant<clipboard_change::Text, clipboard_change::Files>;

// Wakes the clipboard's `wait` from any thread. Once every holder of the
// clipboard's one wake handle has let it go, `wait` reports `closed`.
class ClipboardWake {
public:
    virtual ~ClipboardWake() = default;
    // Never blocks; wakes after any number of calls at least once.
    virtual void wake() = 0;
};

// What ended a `wait`.
enum class ClipboardWait {
    changed,    // another application (or we) put something new on the clipboard
    woken,      // ClipboardWake::wake was called
    closed,     // the wake handle is gone
    timed_out,  // nothing happened in the time given
};

class PlatformClipboard {
public:
    virtual ~PlatformClipboard() = default;

    // The clipboard's text. A text longer than `limit` bytes comes back cut
    // to its first `limit` + 1 bytes, so a caller can tell it is too long
    // without holding all of it.
    virtual Result<std::string> read_text(std::size_t limit) = 0;
    // The copied files and folders as absolute paths, in clipboard order; an
    // error when the clipboard holds no file list.
    virtual Result<std::vector<std::string>> read_files() = 0;

    // Puts `text` on the clipboard.
    virtual Result<void> write_text(std::string text) = 0;
    // Puts the paths on the clipboard as a list of copied files, each in its
    // full form; paths that cannot be resolved (that do not exist) are left
    // out, and the write fails when none is left.
    virtual Result<void> write_files(const std::vector<std::string>& paths) = 0;

    // The one handle that wakes `wait`; taken once.
    virtual std::shared_ptr<ClipboardWake> wake_handle() = 0;
    // Serves other applications' requests until the clipboard changes, the
    // wake handle wakes or goes, or `timeout` passes.
    virtual ClipboardWait wait(std::chrono::milliseconds timeout) = 0;
};

// The clipboard of this desktop, on a connection of its own.
Result<std::unique_ptr<PlatformClipboard>> open_clipboard();

}  // namespace norvale::platform
