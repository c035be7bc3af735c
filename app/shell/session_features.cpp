#include "app/shell/session_features.hpp"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/host_audio.hpp"
#include "core/audio/viewer_audio.hpp"
#include "core/clipboard/host_clipboard.hpp"
#include "core/clipboard/viewer_clipboard.hpp"
#include "core/files/host_files.hpp"
#include "core/files/viewer_files.hpp"
#include "core/host/admitted_session.hpp"
#include "core/host/service.hpp"
#include "core/kurum/destek_anahtari.hpp"
#include "core/kuyruk/viewer_kuyruk.hpp"
#include "core/platform/audio.hpp"
#include "core/rendezvous/reach_by_id.hpp"
#include "core/rendezvous/registration.hpp"

namespace norvale::app {
namespace {

class HostFeatures final : public host::SessionFeatures {
public:
    HostFeatures(host::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                 const rt::Executor& executor)
        : SessionFeatures(context),
          audio_(context, std::move(devices), executor),
          clipboard_(executor, context),
          files_(executor, context, clipboard_.pasted_files_sink()) {}

    void clipboard_text(std::string text) override { clipboard_.set_text(std::move(text)); }
    void clipboard_files_request() override {
        if (auto copied = clipboard_.copied_files()) {
            files_.send_clipboard_files(std::move(*copied));
        } else {
            SessionFeatures::clipboard_files_request();
        }
    }
    void file_request(proto::ViewerMsg request) override { files_.file_request(std::move(request)); }
    void file_list_stream(quic::RecvStream stream) override { files_.receive_file_list(std::move(stream)); }
    void upload_stream(quic::RecvStream stream) override { files_.receive_upload(std::move(stream)); }

    host::AudioDevices audio_devices() override { return audio_.audio_devices(); }
    void set_playback(bool on) override { audio_.set_playback(on); }
    void report_audio(bool system_sound) override { audio_.report_audio(system_sound); }
    void permissions_changed(const proto::SessionPerms& perms) override { audio_.permissions_changed(perms); }
    rt::awaitable<Result<void>> switch_microphone(bool on) override { return audio_.switch_microphone(on); }
    host::host_event::AudioState audio_state() override { return audio_.audio_state(); }

private:
    audio::HostSessionAudio audio_;
    clipboard::HostClipboard clipboard_;  // before files_, which puts pasted files on it
    files::HostSessionFiles files_;
};

class HostServices final : public host::SessionServices {
public:
    explicit HostServices(rt::Executor executor)
        : executor_(std::move(executor)), devices_(platform::system_audio_devices()) {}

    std::shared_ptr<host::SessionFeatures> start(host::SessionContext context) const override {
        return std::make_shared<HostFeatures>(std::move(context), devices_, executor_);
    }

private:
    rt::Executor executor_;
    std::shared_ptr<platform::AudioDevices> devices_;
};

class ViewerFeatures final : public viewer::SessionFeatures {
public:
    ViewerFeatures(viewer::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                   const rt::Executor& executor)
        : SessionFeatures(context),
          audio_(context, std::move(devices), executor),
          files_(executor, context),
          queue_(executor, context) {}

    bool start_clipboard_watcher(viewer::ClipboardChangeSender changes) override {
        if (!clipboard_.start_watcher(std::move(changes))) return false;
        files_.use_clipboard(clipboard_.pasted_files_sink());
        return true;
    }
    void set_clipboard_text(std::string text) override { clipboard_.set_text(std::move(text)); }
    void send_files(std::vector<viewer::ClipboardEntry> files, bool send, std::uint64_t transfer_id) override {
        files_.send_files(std::move(files), send, transfer_id);
    }
    void clipboard_files_stream(quic::RecvStream stream) override { files_.receive(std::move(stream)); }

    void queue_command(kuyruk::KuyrukKomutu command) override { queue_.queue_command(std::move(command)); }
    bool offer_listing(const proto::host_msg::DirListing& listing) override { return queue_.offer_listing(listing); }
    bool offer_request_result(const proto::host_msg::RequestResult& result) override {
        return queue_.offer_request_result(result);
    }
    void download_stream(quic::RecvStream stream) override { queue_.download_stream(std::move(stream)); }

    void set_volume(float level) override { audio_.set_volume(level); }
    void set_playback(bool on) override { audio_.set_playback(on); }
    void report_audio(bool system_sound, bool microphone) override { audio_.report_audio(system_sound, microphone); }

private:
    audio::ViewerSessionAudio audio_;
    files::ViewerClipboardFiles files_;
    clipboard::ViewerClipboard clipboard_;
    kuyruk::ViewerSessionQueue queue_;
};

class ViewerServices final : public viewer::ViewerServices {
public:
    explicit ViewerServices(rt::Executor executor)
        : executor_(std::move(executor)), devices_(platform::system_audio_devices()) {}

    quic::Task<Result<viewer::Route>> reach_by_id(config::Config settings, config::ConnectTarget target,
                                                  viewer::EventSink sink) const override {
        return rendezvous::reach_host_by_id(std::move(settings), std::move(target), std::move(sink));
    }
    std::shared_ptr<viewer::SessionFeatures> start(viewer::SessionContext context) const override {
        return std::make_shared<ViewerFeatures>(std::move(context), devices_, executor_);
    }

private:
    rt::Executor executor_;
    std::shared_ptr<platform::AudioDevices> devices_;
};

}  // namespace

std::shared_ptr<const host::SessionServices> host_session_services(rt::Executor executor) {
    return std::make_shared<HostServices>(std::move(executor));
}

host::RegistrationTask host_registration(config::DataDir home) {
    return rendezvous::registration_task({.support_key = [home](proto::Bytes key, std::vector<std::string> revoked) {
        kurum::destek_anahtarini_guncelle(home, std::move(key), std::move(revoked));
    }});
}

host::HostParts program_host_parts(const config::DataDir& home, const rt::Executor& executor) {
    host::HostParts parts;
    parts.service = host::host_service;
    parts.run_session = host::admitted_session_runner();
    parts.registration = host_registration(home);
    parts.services = host_session_services(executor);
    return parts;
}

std::shared_ptr<const viewer::ViewerServices> viewer_services(rt::Executor executor) {
    return std::make_shared<ViewerServices>(std::move(executor));
}

}  // namespace norvale::app
