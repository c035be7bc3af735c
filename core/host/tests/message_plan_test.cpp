// The receive loop's plan for each allowed viewer message, as a table: the
// actions in order, described as lines.
#include "core/host/message_plan.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/overloaded.hpp"

namespace norvale::host {
namespace {

namespace vm = proto::viewer_msg;
namespace act = host_action;

std::string describe(const HostAction& action) {
    return std::visit(
        Overloaded{
            [](const act::Send& a) {
                if (const auto* notice = std::get_if<proto::host_msg::Notice>(&a.message)) {
                    return "notice " + notice->text;
                }
                if (const auto* pong = std::get_if<proto::host_msg::Pong>(&a.message)) {
                    return "pong " + std::to_string(pong->number);
                }
                return "send " + std::to_string(a.message.index());
            },
            [](const act::Used& a) { return "used " + std::to_string(static_cast<int>(a.feature)); },
            [](const act::Inject& a) { return "inject " + std::to_string(a.event.index()); },
            [](const act::System& a) { return "system " + std::to_string(static_cast<int>(a.action)); },
            [](const act::Resize& a) { return "resize " + std::to_string(a.width) + "x" + std::to_string(a.height); },
            [](const act::FrameAck& a) { return "ack " + std::to_string(a.frame); },
            [](const act::Keyframe&) { return std::string("keyframe"); },
            [](const act::Info& a) { return "info " + a.text; },
            [](const act::ClipboardText& a) { return "clipboard " + a.text; },
            [](const act::ClipboardFilesRequest&) { return std::string("clipboard files"); },
            [](const act::FileRequest& a) { return "file " + std::to_string(a.request.index()); },
            [](const act::SetPlayback& a) { return std::string(a.on ? "playback on" : "playback off"); },
            [](const act::ReportAudio& a) { return std::string(a.system_sound ? "sound on" : "sound off"); },
        },
        action);
}

std::vector<std::string> planned(proto::ViewerMsg message, const MessageFacts& facts) {
    std::vector<std::string> lines;
    for (const HostAction& action : plan_message(std::move(message), facts)) lines.push_back(describe(action));
    return lines;
}

constexpr proto::SessionPerms every_perm{true, true, true, true, true, true, true, true};
// The usage marks, by `gunluk::Feature`.
const std::string used_input = "used 0", used_clipboard = "used 1", used_browse = "used 3", used_sound = "used 4",
                  used_microphone = "used 5";

TEST(MessagePlanTest, EachAllowedMessageGetsItsActions) {
    const MessageFacts facts{.perms = every_perm, .allow_resize = true, .system_sound_possible = true};
    struct Case {
        proto::ViewerMsg message;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {vm::Hello{}, {}},
        {vm::AuthConfirm{}, {}},
        {vm::StartVideo{}, {}},
        {vm::UpdateVideo{}, {}},
        {vm::Goodbye{}, {}},
        {vm::Input{proto::input::PointerMove{0.5F, 0.25F}}, {used_input, "inject 0"}},
        {vm::FrameAck{41, 300}, {"ack 41"}},
        {vm::KeyframeRequest{}, {"keyframe"}},
        {vm::ClipboardText{"metin"}, {used_clipboard, "clipboard metin"}},
        {vm::SystemCommand{proto::SystemAction::LockScreen},
         {"system " + std::to_string(static_cast<int>(proto::SystemAction::LockScreen))}},
        {vm::TransferResult{7, true, "İzleyici dosyaları aldı"}, {"info İzleyici dosyaları aldı"}},
        {vm::Ping{99}, {"pong 99"}},
        {vm::ClipboardFilesRequest{}, {"clipboard files"}},
        {vm::Resize{1024, 768}, {"resize 1024x768"}},
        {vm::ListDir{1, "/"}, {used_browse, "file 15"}},
        {vm::FileOp{2, proto::file_op::Trash{"/tmp/x"}}, {used_browse, "file 16"}},
        {vm::Download{3, "/tmp/x", 0}, {used_browse, "file 17"}},
        {vm::AudioRequest{.system_sound = true, .microphone = true},
         {used_sound, used_microphone, "playback on", "sound on"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(planned(c.message, facts), c.actions) << "message " << c.message.index();
    }
}

// Resizing follows the setting of the session's start; audio wishes follow
// the permissions and the devices, each refusal with its notice before the
// switches.
TEST(MessagePlanTest, ResizeAndAudioFollowTheSessionsFacts) {
    const MessageFacts no_resize{.perms = every_perm, .allow_resize = false, .system_sound_possible = true};
    EXPECT_EQ(planned(vm::Resize{1024, 768}, no_resize), std::vector<std::string>{});

    const vm::AudioRequest both{.system_sound = true, .microphone = true};
    struct Case {
        std::string what;
        MessageFacts facts;
        std::vector<std::string> actions;
    };
    const std::vector<Case> cases = {
        {"no sound device",
         {.perms = every_perm, .system_sound_possible = false, .output_missing_text = "ses çıkış aygıtı yok"},
         {"notice ses çıkış aygıtı yok", used_microphone, "playback on", "sound off"}},
        {"no permissions",
         {.perms = proto::SessionPerms{.view = true}, .system_sound_possible = true},
         {"notice Uzak bilgisayar izin vermiyor: sistem sesini dinleme",
          "notice Uzak bilgisayar izin vermiyor: mikrofonla konuşma", "playback off", "sound off"}},
    };
    for (const Case& c : cases) EXPECT_EQ(planned(both, c.facts), c.actions) << c.what;
    EXPECT_EQ(planned(vm::AudioRequest{}, no_resize), (std::vector<std::string>{"playback off", "sound off"}));
}

}  // namespace
}  // namespace norvale::host
