// The local end of a session's clipboard sharing: a thread that reports each
// new text or file list on the local clipboard to its session, and puts what
// the session received from the peer on the local clipboard. What was on the
// clipboard when the watcher started is never reported, and what it wrote
// itself is not reported back.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "core/platform/clipboard.hpp"
#include "rt/mpsc.hpp"

namespace norvale::clipboard {

using platform::ClipboardEntry;
namespace clipboard_change = platform::clipboard_change;
using platform::ClipboardChange;
// Unbounded; the session reads it, and once the session has dropped its
// receiver the watcher ends within one idle wait.
using ClipboardChangeSender = rt::mpsc::UnboundedSender<ClipboardChange>;

// A text is reported only with 1 to this many bytes.
inline constexpr std::size_t longest_reported_text = 8 * 1024 * 1024;
// The wait for work after which the watcher checks that its session still listens.
inline constexpr std::chrono::milliseconds idle_wait{350};

namespace detail {
namespace clipboard_command {
struct WriteText {
    std::string text;
};
struct WriteFiles {
    std::vector<ClipboardEntry> files;
};
}  // namespace clipboard_command
using ClipboardCommand = std::variant<clipboard_command::WriteText, clipboard_command::WriteFiles>;
}  // namespace detail

// The sending end of the watcher's commands; copies share it. Sends never
// wait; a send to a watcher that has ended is dropped without notice. The
// watcher ends as soon as every copy is gone.
class ClipboardWriter {
public:
    // Puts `text` on the local clipboard.
    void set_clipboard_text(std::string text) const;
    // Puts the files and folders on the local clipboard as a list of copied
    // files; paths that do not exist are left out, and a list left empty
    // changes nothing.
    void set_clipboard_files(std::vector<ClipboardEntry> files) const;

private:
    friend Result<ClipboardWriter> start_clipboard_watcher(ClipboardChangeSender changes);
    ClipboardWriter(std::shared_ptr<platform::ClipboardWake> wake,
                    rt::mpsc::UnboundedSender<detail::ClipboardCommand> commands)
        : wake_(std::move(wake)), commands_(std::move(commands)) {}
    void send(detail::ClipboardCommand command) const;

    std::shared_ptr<platform::ClipboardWake> wake_;
    // Declared after the wake handle, so the channel is closed when the
    // watcher wakes to the handle's end.
    rt::mpsc::UnboundedSender<detail::ClipboardCommand> commands_;
};

// Starts the detached thread "norvale-clipboard", which reports every change
// of the local clipboard on `changes`. An error when the local clipboard
// cannot be reached (no desktop); a thread the system refuses ends the
// process through the fatal report ("pano iş parçacığı").
Result<ClipboardWriter> start_clipboard_watcher(ClipboardChangeSender changes);

}  // namespace norvale::clipboard
