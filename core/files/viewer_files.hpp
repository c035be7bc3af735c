// The viewer session's file-list transfers: local files sent to the host (to
// be saved, or for a paste there) and the host's copied files received into
// the download folder and put on the local clipboard. One object per
// session; each transfer runs on a task of its own that ends with its
// stream, so none waits for the others or for the session.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "core/viewer/features.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::files {

// Puts the root targets of a received pasted file list on the local
// clipboard (for instance through clipboard::ViewerClipboard). Called from a
// session task; it must not wait.
using PastedFilesSink = std::function<void(std::vector<viewer::ClipboardEntry>)>;

namespace detail {
// Where the session's transfers put pasted files on the local clipboard.
struct ClipboardCell;
}  // namespace detail

class ViewerClipboardFiles {
public:
    ViewerClipboardFiles(rt::Executor executor, viewer::SessionContext context);

    // Received pasted files go on the local clipboard through `sink` from
    // now on; before, they only land in their folder.
    void use_clipboard(PastedFilesSink sink) const;

    // Sends `files` to the host as transfer `id`: to be saved there when
    // `send` is set, else for a paste (at most 4 GiB; a failure then sets
    // the session's paste failure flag). Progress and failure reach the
    // window as `FileProgress` and `Info`.
    void send_files(std::vector<viewer::ClipboardEntry> files, bool send, std::uint64_t id) const;

    // Receives the host's file list from `stream`, positioned after its kind
    // byte, and answers a completed one with `TransferResult`.
    void receive(quic::RecvStream stream) const;

private:
    rt::Executor executor_;
    viewer::SessionContext context_;
    std::shared_ptr<detail::ClipboardCell> clipboard_;
};

}  // namespace norvale::files
