#include "app/viewer_ui/send_dialog.hpp"

#include <utility>

namespace norvale::viewer_ui {

SendDialog::SendDialog(platform::FileDialogs dialogs, Runner runner, std::function<void()> wake)
    : dialogs_(std::move(dialogs)), runner_(std::move(runner)), wake_(std::move(wake)) {}

bool SendDialog::showing() const {
    const std::lock_guard hold(outcome_->lock);
    return outcome_->showing;
}

void SendDialog::open() {
    {
        const std::lock_guard hold(outcome_->lock);
        if (outcome_->showing) return;
        outcome_->showing = true;
        outcome_->chosen.clear();
    }
    // The job owns what it uses: the window may be gone when it ends.
    runner_([pick = dialogs_.pick_files, wake = wake_, outcome = outcome_] {
        auto chosen = pick(send_dialog_title);
        {
            const std::lock_guard hold(outcome->lock);
            outcome->chosen = std::move(chosen);
            outcome->showing = false;
        }
        wake();
    });
}

std::optional<viewer::viewer_command::SendFiles> SendDialog::take_chosen() {
    const std::lock_guard hold(outcome_->lock);
    if (outcome_->showing || outcome_->chosen.empty()) return std::nullopt;
    viewer::viewer_command::SendFiles send;
    for (const auto& path : std::exchange(outcome_->chosen, {})) send.files.push_back(path.string());
    return send;
}

}  // namespace norvale::viewer_ui
