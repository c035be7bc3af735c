#include "core/viewer/features.hpp"

#include <utility>

namespace norvale::viewer {

bool SessionFeatures::start_clipboard_watcher(ClipboardChangeSender) { return false; }

void SessionFeatures::set_clipboard_text(std::string) {}

void SessionFeatures::send_files(std::vector<ClipboardEntry>, bool, std::uint64_t) {}

void SessionFeatures::clipboard_files_stream(quic::RecvStream) {}

void SessionFeatures::download_stream(quic::RecvStream) {}

void SessionFeatures::queue_command(kuyruk::KuyrukKomutu) {}

bool SessionFeatures::offer_listing(const proto::host_msg::DirListing&) { return false; }

bool SessionFeatures::offer_request_result(const proto::host_msg::RequestResult&) { return false; }

void SessionFeatures::set_volume(float) {}

void SessionFeatures::set_playback(bool) {}

// Without an audio device layer no microphone is ever sent.
void SessionFeatures::report_audio(bool system_sound, bool) {
    context_.sink.push_and_repaint(
        viewer_event::AudioState{.remote = system_sound, .microphone = false, .error = std::nullopt});
}

}  // namespace norvale::viewer
