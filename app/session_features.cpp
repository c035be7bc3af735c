#include "app/session_features.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/audio/host_session_audio.hpp"
#include "core/audio/viewer_session_audio.hpp"
#include "core/clipboard/watcher.hpp"
#include "core/files/host_files.hpp"
#include "core/kuyruk/viewer_queue.hpp"
#include "core/platform/linux/audio/pulse_audio.hpp"
#include "core/rendezvous/reach_by_id.hpp"
#include "core/rendezvous/registration.hpp"

namespace norvale::app {
namespace {

class HostFeatures final : public host::SessionFeatures {
public:
    HostFeatures(host::SessionContext context, std::shared_ptr<platform::AudioDevices> devices,
                 const rt::Executor& executor)
        : SessionFeatures(context), audio_(context, std::move(devices), executor), files_(executor, context) {}

    void file_request(proto::ViewerMsg request) override { files_.file_request(std::move(request)); }

    host::AudioDevices audio_devices() override { return audio_.audio_devices(); }
    void set_playback(bool on) override { audio_.set_playback(on); }
    void report_audio(bool system_sound) override { audio_.report_audio(system_sound); }
    void permissions_changed(const proto::SessionPerms& perms) override { audio_.permissions_changed(perms); }
    rt::awaitable<Result<void>> switch_microphone(bool on) override { return audio_.switch_microphone(on); }
    host::host_event::AudioState audio_state() override { return audio_.audio_state(); }

private:
    audio::HostSessionAudio audio_;
    files::HostSessionFiles files_;
};

class HostServices final : public host::SessionServices {
public:
    explicit HostServices(rt::Executor executor)
        : executor_(std::move(executor)), devices_(platform::linux_audio::pulse_audio_devices()) {}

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
        : SessionFeatures(context), audio_(context, std::move(devices), executor), queue_(executor, context) {}

    bool start_clipboard_watcher(viewer::ClipboardChangeSender changes) override {
        auto started = clipboard::start_clipboard_watcher(std::move(changes));
        if (!started) return false;
        clipboard_.emplace(std::move(*started));
        return true;
    }
    void set_clipboard_text(std::string text) override {
        if (clipboard_) clipboard_->set_clipboard_text(std::move(text));
    }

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
    std::optional<clipboard::ClipboardWriter> clipboard_;
    kuyruk::ViewerSessionQueue queue_;
};

class ViewerServices final : public viewer::ViewerServices {
public:
    explicit ViewerServices(rt::Executor executor)
        : executor_(std::move(executor)), devices_(platform::linux_audio::pulse_audio_devices()) {}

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

host::RegistrationTask host_registration() { return rendezvous::registration_task({}); }

std::shared_ptr<const viewer::ViewerServices> viewer_services(rt::Executor executor) {
    return std::make_shared<ViewerServices>(std::move(executor));
}

}  // namespace norvale::app
