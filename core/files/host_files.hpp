// The host session's file services: the viewer's file streams (uploads into
// browsed folders, sent and pasted file lists), the answers to the file
// browser's requests (listings, new folder, rename, recycle bin, downloads)
// and the sending of the host's copied files. One object per session; the
// tasks it starts end with their stream or request.
#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include "core/host/session_services.hpp"
#include "proto/session.hpp"
#include "quic/stream.hpp"
#include "rt/asio.hpp"

namespace norvale::files {

// Takes the root targets of a received clipboard-file list, for the
// clipboard thread to put on the host's clipboard (for instance through
// clipboard::ClipboardWriter::set_clipboard_files). Called from a session
// task; it must not wait.
using ClipboardFilesSink = std::function<void(std::vector<std::filesystem::path>)>;

class HostSessionFiles {
public:
    // Pasted file lists received later go to `clipboard`.
    HostSessionFiles(rt::Executor executor, host::SessionContext context, ClipboardFilesSink clipboard = nullptr);

    // The seam's stream hand-overs, positioned after the kind byte: a file
    // list the viewer sends (kind 2), saved when its permission is on, and
    // an upload into a browsed folder (kind 4); each runs on its own task.
    void receive_file_list(quic::RecvStream stream) const;
    void receive_upload(quic::RecvStream stream) const;

    // The seam's `file_request`: `ListDir`, `FileOp` or `Download`, whose
    // permission the receive loop has checked; each runs on its own task.
    void file_request(proto::ViewerMsg request) const;
    // Sends the host's copied files (at most 4 GiB in all) on a new file-list
    // stream; a failure reaches the viewer as "Pano dosyaları gönderilemedi: {}".
    void send_clipboard_files(std::vector<std::filesystem::path> paths) const;

private:
    rt::Executor executor_;
    host::SessionContext context_;
    ClipboardFilesSink clipboard_;
};

}  // namespace norvale::files
