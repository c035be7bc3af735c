// The system's dialogs that let the user choose local files or a folder.
// Each blocks its caller until the user closes it; a window runs it off its
// own thread, since a window whose loop waits stops repainting on X11.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace norvale::platform {

// The files the user chose, in their order; empty when the dialog was
// cancelled or could not open (logged).
std::vector<std::filesystem::path> pick_files(std::string_view title);

// The folder the user chose; none when cancelled or unavailable.
std::optional<std::filesystem::path> pick_folder(std::string_view title);

// Closes every dialog still open, as a cancel: their callers get nothing.
// For a window that goes while its dialog shows, so that nothing waits for
// the user to close a dialog whose answer nobody wants any more.
void close_file_dialogs();

// A dialog's answer, one path a line: the absolute paths that exist, in
// order. Any other line (a name holding a line break comes back split) is
// dropped and logged, so nothing the user did not choose is used.
std::vector<std::filesystem::path> existing_paths(std::string_view answer);

// The two dialogs as values, so a window can be handed others in tests.
struct FileDialogs {
    std::function<std::vector<std::filesystem::path>(std::string_view title)> pick_files;
    std::function<std::optional<std::filesystem::path>(std::string_view title)> pick_folder;
};

FileDialogs system_file_dialogs();

}  // namespace norvale::platform
