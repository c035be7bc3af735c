// The dialog that picks the files "Dosya gönder" sends. It runs off the
// window's thread, since a window whose loop waits stops repainting on
// X11; the window keeps drawing, takes no toolbar or picture input while
// it shows, and opens one at a time.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "core/platform/file_dialogs.hpp"
#include "core/viewer/events.hpp"

namespace norvale::viewer_ui {

// The dialog's title, the same in every language.
inline constexpr std::string_view send_dialog_title = "Uzak cihaza gönderilecek dosyalar";

class SendDialog {
public:
    // Runs a job on another thread (the runtime's blocking pool).
    using Runner = std::function<void(std::function<void()> job)>;

    // `wake` asks the window for a frame once the dialog has closed.
    SendDialog(platform::FileDialogs dialogs, Runner runner, std::function<void()> wake);

    bool showing() const;
    // Opens the dialog unless one shows already.
    void open();
    // The files chosen in the dialog that has closed since the last call;
    // nothing after a cancel or while it shows.
    std::optional<viewer::viewer_command::SendFiles> take_chosen();

private:
    struct Outcome {
        std::mutex lock;
        bool showing = false;
        std::vector<std::filesystem::path> chosen;
    };

    platform::FileDialogs dialogs_;
    Runner runner_;
    std::function<void()> wake_;
    std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

}  // namespace norvale::viewer_ui
