// A host session's clipboard sharing: the host's watcher, started when the
// settings share the clipboard, whose changes go to the viewer (text as
// `ClipboardText`, copied files announced as `ClipboardFilesOffer` and kept
// for the viewer's request) while the session's `clipboard` permission is
// on; and the viewer's text and pasted files put on the host's clipboard.
// One object per session; its task ends when the watcher has ended.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/clipboard/watcher.hpp"
#include "core/host/host_event.hpp"
#include "core/host/host_shared.hpp"
#include "core/host/session_services.hpp"
#include "rt/asio.hpp"
#include "rt/mpsc.hpp"

namespace norvale::clipboard {

// The files the host user copied last, for the viewer to ask for.
class CopiedFiles {
public:
    std::optional<std::vector<std::filesystem::path>> get() const {
        std::lock_guard lock(mutex_);
        return files_;
    }
    void set(std::optional<std::vector<std::filesystem::path>> files) {
        std::lock_guard lock(mutex_);
        files_ = std::move(files);
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::vector<std::filesystem::path>> files_;
};

// Turns each change into a message for the viewer, in arrival order: text
// clears `copied` and goes out; a file list (from protocol 2 on) replaces
// `copied` and is announced by its last path components and its count.
// While `perms` has `clipboard` off a change is dropped and `copied` kept.
// Ends when `changes` is closed and empty.
rt::awaitable<void> host_clipboard_task(rt::mpsc::Receiver<ClipboardChange> changes,
                                        std::shared_ptr<host::SharedPerms> perms, std::shared_ptr<CopiedFiles> copied,
                                        host::HostMsgSender messages, std::uint32_t protocol);

class HostClipboard {
public:
    // Starts the watcher when `context`'s settings have `clipboard_sync`
    // on and the host's clipboard can be reached, and host_clipboard_task
    // on `executor` over its changes.
    HostClipboard(const rt::Executor& executor, const host::SessionContext& context);

    // Puts the viewer's text on the host's clipboard; dropped without a watcher.
    void set_text(std::string text) const;
    // The list copied last while the permission was on; none after a text.
    std::optional<std::vector<std::filesystem::path>> copied_files() const { return copied_->get(); }
    // Puts the root targets of files the viewer pasted on the host's
    // clipboard (for files::HostSessionFiles); does nothing without a watcher.
    std::function<void(std::vector<std::filesystem::path>)> pasted_files_sink() const;

private:
    std::optional<ClipboardWriter> writer_;
    std::shared_ptr<CopiedFiles> copied_ = std::make_shared<CopiedFiles>();
};

}  // namespace norvale::clipboard
