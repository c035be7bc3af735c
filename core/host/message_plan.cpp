#include "core/host/message_plan.hpp"

#include <utility>

#include "base/overloaded.hpp"
#include "core/host/audio_request.hpp"

namespace norvale::host {
namespace {

namespace vm = proto::viewer_msg;
namespace act = host_action;
using gunluk::Feature;

void plan_audio_request(const vm::AudioRequest& request, const MessageFacts& facts, std::vector<HostAction>& plan) {
    const AudioPlan audio = plan_audio(request, facts.perms, facts.system_sound_possible, facts.output_missing_text);
    for (const proto::host_msg::Notice& notice : audio.notices) plan.emplace_back(act::Send{notice});
    if (audio.system_sound) plan.emplace_back(act::Used{Feature::audio_out});
    if (audio.playback) plan.emplace_back(act::Used{Feature::audio_in});
    plan.emplace_back(act::SetPlayback{audio.playback});
    plan.emplace_back(act::ReportAudio{audio.system_sound});
}

}  // namespace

std::vector<HostAction> plan_message(proto::ViewerMsg message, const MessageFacts& facts) {
    std::vector<HostAction> plan;
    const auto file_request = [&plan](proto::ViewerMsg request) {
        plan.emplace_back(act::Used{Feature::file_browse});
        plan.emplace_back(act::FileRequest{std::move(request)});
    };
    std::visit(Overloaded{
                   [](const vm::Hello&) {},  // the handshake's, long over
                   [](const vm::AuthConfirm&) {},
                   [](const vm::StartVideo&) {},  // handled by the loop
                   [](const vm::UpdateVideo&) {},
                   [](const vm::Goodbye&) {},
                   [&](vm::Input& input) {
                       plan.emplace_back(act::Used{Feature::input});
                       plan.emplace_back(act::Inject{std::move(input.event)});
                   },
                   [&](const vm::FrameAck& ack) { plan.emplace_back(act::FrameAck{ack.frame}); },
                   [&](const vm::KeyframeRequest&) { plan.emplace_back(act::Keyframe{}); },
                   [&](vm::ClipboardText& text) {
                       plan.emplace_back(act::Used{Feature::clipboard});
                       plan.emplace_back(act::ClipboardText{std::move(text.text)});
                   },
                   [&](const vm::SystemCommand& command) { plan.emplace_back(act::System{command.action}); },
                   [&](vm::TransferResult& result) { plan.emplace_back(act::Info{std::move(result.text)}); },
                   [&](const vm::Ping& ping) { plan.emplace_back(act::Send{proto::host_msg::Pong{ping.number}}); },
                   [&](const vm::ClipboardFilesRequest&) { plan.emplace_back(act::ClipboardFilesRequest{}); },
                   [&](const vm::Resize& resize) {
                       if (facts.allow_resize) plan.emplace_back(act::Resize{resize.width, resize.height});
                   },
                   [&](const vm::AudioRequest& request) { plan_audio_request(request, facts, plan); },
                   [&](vm::ListDir& request) { file_request(std::move(request)); },
                   [&](vm::FileOp& request) { file_request(std::move(request)); },
                   [&](vm::Download& request) { file_request(std::move(request)); },
               },
               message);
    return plan;
}

}  // namespace norvale::host
