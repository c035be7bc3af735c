#include "app/viewer_ui/state.hpp"

#include <algorithm>
#include <utility>

#include "core/dil/dil.hpp"
#include "core/viewer/viewer.hpp"

namespace norvale::viewer_ui {

namespace {
constexpr std::uint32_t lowest_fps = 15;
constexpr std::uint32_t highest_fps = 120;
}  // namespace

DosyalarUi fresh_files(std::filesystem::path local_folder) {
    DosyalarUi files;
    files.local_folder = std::move(local_folder);
    return files;
}

proto::VideoSettings video_choices(const config::Config& settings) {
    proto::Quality quality = proto::Quality::Balanced;
    if (settings.viewer_quality == "speed") quality = proto::Quality::Speed;
    if (settings.viewer_quality == "quality") quality = proto::Quality::High;
    return {.display = 0,
            .max_fps = std::clamp(settings.viewer_max_fps, lowest_fps, highest_fps),
            .quality = quality,
            .max_width = settings.viewer_max_width,
            .show_cursor = false};
}

proto::SessionPerms default_remote_perms() {
    return {.view = true, .input = true, .clipboard = true, .file_send = true};
}

ViewerUi make_viewer_ui(config::ConnectTarget target, std::string password,
                        std::optional<proto::ErisimBelgesi> support_document, config::Config settings,
                        std::filesystem::path download_folder) {
    ViewerUi ui;
    ui.target = std::move(target);
    ui.password = std::move(password);
    ui.support_document = std::move(support_document);
    ui.video = video_choices(settings);
    // A stored level above 1 is kept in the file until the user moves the slider.
    ui.audio_level = std::clamp(settings.viewer_audio_level, 0.0F, 1.0F);
    ui.fit_resolution = settings.viewer_fit_resolution;
    ui.config = std::move(settings);
    ui.state = state::Connecting{std::string(dil::cevir("Bağlanılıyor…"))};
    ui.files = fresh_files(std::move(download_folder));
    return ui;
}

void reset_for_new_session(ViewerUi& ui, SessionEnds session, std::filesystem::path download_folder) {
    ui.session = std::move(session);
    ui.state = state::Connecting{std::string(dil::cevir("Bağlanılıyor…"))};
    ui.frame_seq = 0;
    ui.remote_perms = default_remote_perms();
    ui.perms_known = false;
    ui.sound_on = false;
    ui.mic_on = false;
    ui.remote_talking = false;
    ui.mic_error.reset();
    ui.key_changed.reset();
    ui.files = fresh_files(std::move(download_folder));
}

viewer::ViewerOptions session_options(const ViewerUi& ui) {
    viewer::ViewerOptions options;
    if (!ui.password.empty()) options.password = ui.password;
    options.support_document = ui.support_document;
    options.video = ui.video;
    options.audio_level = ui.audio_level;
    options.share_clipboard = ui.config.clipboard_sync;
    options.play_audio = ui.config.viewer_audio;
    options.trusted_fingerprint = ui.trusted_fingerprint;
    return options;
}

bool is_connected(const ViewerUi& ui) { return std::holds_alternative<state::Connected>(ui.state); }

void send_viewer_commands(const std::optional<viewer::CommandSender>& commands,
                          std::vector<viewer::ViewerCommand> batch) {
    if (!commands) return;
    for (auto& next : batch) viewer::send_viewer_command(*commands, std::move(next));
}

}  // namespace norvale::viewer_ui
