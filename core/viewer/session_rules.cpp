#include "core/viewer/session_rules.hpp"

#include <algorithm>
#include <utility>

#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "core/viewer/paste.hpp"

namespace norvale::viewer {
namespace {

namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
namespace vc = viewer_command;
namespace ve = viewer_event;
namespace fx = session_effect;
using gunluk::Feature;

constexpr std::uint32_t protocol_audio_request = 4;
constexpr std::uint32_t protocol_file_browser = 5;
constexpr float max_volume = 1.5F;

void send(SessionStep& step, proto::ViewerMsg message) { step.effects.emplace_back(fx::Send{std::move(message)}); }
void show(SessionStep& step, ViewerEvent event) { step.effects.emplace_back(fx::Show{std::move(event)}); }
void show_and_repaint(SessionStep& step, ViewerEvent event) {
    step.effects.emplace_back(fx::Show{std::move(event), true});
}
void used(SessionStep& step, Feature feature) { step.effects.emplace_back(fx::Used{feature}); }

// An answer of the host that the transfer queue did not claim, for the
// window: kind 1 for a success, 0 otherwise.
ve::RequestRefused request_outcome(const hm::RequestResult& result) {
    return {static_cast<std::uint8_t>(result.ok ? 1 : 0), dil::cevir_ileti(result.text)};
}

}  // namespace

float clamped_volume(float level) { return level > 0 ? std::min(level, max_volume) : 0.0F; }

SessionRules::SessionRules(SessionRulesStart start)
    : play_audio_(start.play_audio),
      audio_level_(start.audio_level),
      paste_modifiers_(paste_modifiers(start.host_os)),
      watcher_running_(start.watcher_running),
      new_transfer_id_(std::move(start.new_transfer_id)) {}

SessionStep SessionRules::start() const {
    SessionStep step;
    step.effects.emplace_back(fx::SetVolume{clamped_volume(audio_level_)});
    return step;
}

SessionStep SessionRules::leave() const {
    SessionStep step;
    send(step, vm::Goodbye{});
    step.leave = true;
    return step;
}

bool SessionRules::file_browser_allowed() const { return protocol_ >= protocol_file_browser && perms_.file_browse; }

void SessionRules::announce_file_browser(SessionStep& step) const {
    show(step, ve::FileBrowseAllowed{file_browser_allowed()});
}

SessionStep SessionRules::command(ViewerCommand command, std::atomic<bool>& paste_failed) {
    if (std::holds_alternative<vc::Disconnect>(command)) return leave();
    SessionStep step;
    std::visit(
        Overloaded{
            [&](vc::Input& input) { forward_input(input, paste_failed, step); },
            [&](vc::UpdateVideo& update) { send(step, vm::UpdateVideo{update.settings}); },
            [&](vc::SystemCommand& action) { send(step, vm::SystemCommand{action.action}); },
            [&](vc::SendFiles& files) {
                used(step, Feature::file_send);
                step.effects.emplace_back(fx::SendFiles{std::move(files.files), true, new_transfer_id_()});
            },
            [&](vc::RequestClipboardFiles&) {
                send(step, vm::ClipboardFilesRequest{});
                show_and_repaint(step, ve::RemoteClipboardFiles{});
            },
            [&](vc::Resize& resize) {
                if (allow_resize_) send(step, vm::Resize{resize.width, resize.height});
            },
            [&](vc::RequestKeyframe&) { send(step, vm::KeyframeRequest{}); },
            [&](vc::SetAudio& wanted) { set_audio(wanted.system, wanted.microphone, step); },
            [&](vc::SetVolume& volume) { step.effects.emplace_back(fx::SetVolume{clamped_volume(volume.level)}); },
            [&](vc::Queue& work) { queue_command(work, step); },
            [](vc::Disconnect&) {},
        },
        command);
    return step;
}

void SessionRules::forward_input(vc::Input& input, std::atomic<bool>& paste_failed, SessionStep& step) {
    if (!pass_input(input.event, paste_failed, step)) return;
    used(step, Feature::input);
    send(step, vm::Input{std::move(input.event)});
}

void SessionRules::queue_command(vc::Queue& work, SessionStep& step) {
    if (!file_browser_allowed()) {
        show_and_repaint(
            step, ve::RequestRefused{0, std::string(dil::cevir("Uzak bilgisayar dosyalara göz atmaya izin vermiyor"))});
        return;
    }
    if (const auto* pause = std::get_if<kuyruk::komut::Duraklat>(&work.command)) user_paused_ = pause->duraklat;
    used(step, Feature::file_browse);
    step.effects.emplace_back(fx::QueueCommand{std::move(work.command)});
}

bool SessionRules::pass_input(const proto::InputEvent& event, std::atomic<bool>& paste_failed, SessionStep& step) {
    if (const auto* key = std::get_if<proto::input::Key>(&event)) return pass_key(*key, paste_failed, step);
    if (std::holds_alternative<proto::input::ReleaseHeld>(event)) held_keys_.clear();
    return true;
}

bool SessionRules::pass_key(const proto::input::Key& key, std::atomic<bool>& paste_failed, SessionStep& step) {
    if (key.pressed) {
        if (std::find(held_keys_.begin(), held_keys_.end(), key.key) == held_keys_.end()) held_keys_.push_back(key.key);
    } else {
        std::erase(held_keys_, key.key);
    }
    if (key.key != proto::KeyCode::V) return true;
    if (!key.pressed) {
        // The release of a paste shortcut whose press was held back.
        return !std::exchange(swallow_v_release_, false);
    }
    if (!held_paste_modifier()) return true;

    if (pending_paste_ && paste_failed.exchange(false)) {
        // The last paste upload failed: try again, with a newer list when
        // the watcher reported one meanwhile.
        if (!local_files_) local_files_ = std::move(pending_paste_);
        pending_paste_.reset();
    }
    if (pending_paste_) {
        swallow_v_release_ = true;
        return false;
    }
    if (!local_files_) return true;
    std::vector<ClipboardEntry> files = std::move(*local_files_);
    local_files_.reset();
    pending_paste_ = files;
    pending_paste_id_ = new_transfer_id_();
    swallow_v_release_ = true;
    show_and_repaint(step,
                     ve::Info{std::string(dil::cevir("Dosyalar karşı tarafa kopyalanıyor; bitince yapıştırılacak"))});
    step.effects.emplace_back(fx::SendFiles{std::move(files), false, pending_paste_id_});
    return false;
}

std::optional<proto::KeyCode> SessionRules::held_paste_modifier() const {
    for (const proto::KeyCode modifier : paste_modifiers_) {
        if (std::find(held_keys_.begin(), held_keys_.end(), modifier) != held_keys_.end()) return modifier;
    }
    return std::nullopt;
}

SessionStep SessionRules::clipboard(ClipboardChange change) {
    SessionStep step;
    std::visit(Overloaded{
                   [&](platform::clipboard_change::Text& text) {
                       local_files_.reset();
                       used(step, Feature::clipboard);
                       send(step, vm::ClipboardText{std::move(text.text)});
                   },
                   [&](platform::clipboard_change::Files& files) { local_files_ = std::move(files.files); },
               },
               change);
    return step;
}

SessionStep SessionRules::host_message(proto::HostMsg message, std::uint64_t now_us) {
    SessionStep step;
    if (auto* closed = std::get_if<hm::SpareText>(&message)) {
        step.end_text = dil::cevir_ileti(closed->text);
        return step;
    }
    std::visit(
        Overloaded{
            [&](hm::StreamSize& size) {
                step.effects.emplace_back(fx::StreamSize{size.width, size.height});
                show(step, ve::StreamSize{size.width, size.height, size.display});
            },
            [&](hm::ClipboardText& text) {
                if (watcher_running_) step.effects.emplace_back(fx::SetClipboardText{std::move(text.text)});
                show(step, ve::RemoteClipboardFiles{});
            },
            [&](hm::TransferResult& result) { transfer_result(result, step); },
            [&](hm::Pong& pong) {
                step.effects.emplace_back(fx::RoundTrip{now_us > pong.number ? now_us - pong.number : 0});
            },
            [&](hm::Notice& notice) { show(step, ve::Info{dil::cevir_ileti(notice.text)}); },
            [&](hm::ClipboardFilesOffer& offer) {
                if (!watcher_running_) return;
                show(step, ve::RemoteClipboardFiles{ve::RemoteClipboardList{std::move(offer.names), offer.count}});
            },
            [&](hm::HostInfo& info) { host_info(info, step); },
            [&](hm::Permissions& perms) { permissions(perms, step); },
            [&](hm::MicrophoneState& state) { show(step, ve::MicrophonePlaying{state.active}); },
            [&](hm::DirListing& listing) { show(step, ve::DirectoryListing{std::move(listing)}); },
            [&](hm::RequestResult& result) { show(step, request_outcome(result)); },
            // The phases before the loop's: nothing to do with them now.
            [](auto&) {},
        },
        message);
    step.effects.emplace_back(fx::Repaint{});
    return step;
}

void SessionRules::host_info(const hm::HostInfo& info, SessionStep& step) {
    protocol_ = info.protocol;
    allow_resize_ = info.resize_allowed;
    show(step, ve::HostInfo{.allow_resize = allow_resize_, .protocol = protocol_});
    announce_file_browser(step);
}

void SessionRules::permissions(const hm::Permissions& perms, SessionStep& step) {
    const bool browsed = file_browser_allowed();
    perms_ = perms.perms;
    show(step, ve::Permissions{perms_});
    announce_file_browser(step);
    follow_browsing(browsed, step);
    permissions_changed(step);
}

void SessionRules::follow_browsing(bool browsed, SessionStep& step) {
    const bool browsing = file_browser_allowed();
    if (browsed && !browsing && !user_paused_) {
        paused_for_withdrawal_ = true;
        step.effects.emplace_back(fx::QueueCommand{kuyruk::komut::Duraklat{true}});
    } else if (!browsed && browsing && paused_for_withdrawal_) {
        paused_for_withdrawal_ = false;
        step.effects.emplace_back(fx::QueueCommand{kuyruk::komut::Duraklat{false}});
    }
}

// The host's `ok` is set when the files now lie on its clipboard.
void SessionRules::transfer_result(const hm::TransferResult& result, SessionStep& step) {
    if (!pending_paste_ || result.transfer_id != pending_paste_id_) {
        show(step, ve::Info{dil::cevir_ileti(result.text)});
        return;
    }
    pending_paste_.reset();
    if (!result.ok) {
        show(step, ve::Info{dil::cevir_ileti(result.text)});
        return;
    }
    const std::optional<proto::KeyCode> held = held_paste_modifier();
    step.effects.emplace_back(fx::TypePaste{held, held.value_or(paste_modifiers_[0])});
    show(step, ve::Info{std::string(dil::cevir("Dosyalar kopyalandı ve yapıştırıldı"))});
}

void SessionRules::set_audio(bool system, bool microphone, SessionStep& step) {
    audio_touched_ = true;
    apply_audio(system && perms_.audio_out, microphone && perms_.audio_in, step);
}

void SessionRules::permissions_changed(SessionStep& step) {
    const bool withdrawn = (system_sound_ && !perms_.audio_out) || (microphone_ && !perms_.audio_in);
    if (withdrawn) {
        apply_audio(system_sound_ && perms_.audio_out, microphone_ && perms_.audio_in, step);
    } else if (!system_sound_ && play_audio_ && perms_.audio_out && !audio_touched_) {
        audio_touched_ = true;
        apply_audio(true, false, step);
    }
}

void SessionRules::apply_audio(bool system, bool microphone, SessionStep& step) {
    if (system) used(step, Feature::audio_out);
    if (microphone) used(step, Feature::audio_in);
    step.effects.emplace_back(fx::SetPlayback{system});
    system_sound_ = system;
    microphone_ = microphone;
    if (protocol_ >= protocol_audio_request) send(step, vm::AudioRequest{system, microphone});
    step.effects.emplace_back(fx::ReportAudio{system, microphone});
}

}  // namespace norvale::viewer
