#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/host/permission_check.hpp"

namespace norvale::host {
namespace {

namespace vm = proto::viewer_msg;
using proto::SessionPerms;

proto::SessionPerms all_but(PermFlag withdrawn) {
    SessionPerms perms{true, true, true, true, true, true, true, true};
    perms.*withdrawn = false;
    return perms;
}

TEST(PermissionCheckTest, EveryViewerMessageHasItsGate) {
    struct Case {
        proto::ViewerMsg msg;
        std::optional<PermFlag> flag;
        std::string feature;
    };
    const std::vector<Case> cases = {
        {vm::Hello{}, std::nullopt, "bu özellik"},
        {vm::AuthConfirm{}, std::nullopt, "bu özellik"},
        {vm::StartVideo{}, std::nullopt, "bu özellik"},
        {vm::UpdateVideo{}, std::nullopt, "bu özellik"},
        {vm::Input{}, &SessionPerms::input, "fare ve klavye denetimi"},
        {vm::FrameAck{}, std::nullopt, "bu özellik"},
        {vm::KeyframeRequest{}, std::nullopt, "bu özellik"},
        {vm::ClipboardText{}, &SessionPerms::clipboard, "pano"},
        {vm::SystemCommand{proto::SystemAction::SecureAttention}, &SessionPerms::input, "fare ve klavye denetimi"},
        {vm::SystemCommand{proto::SystemAction::LockScreen}, &SessionPerms::input, "fare ve klavye denetimi"},
        {vm::SystemCommand{proto::SystemAction::Restart}, &SessionPerms::restart, "yeniden başlatma"},
        {vm::TransferResult{}, std::nullopt, "bu özellik"},
        {vm::Ping{}, std::nullopt, "bu özellik"},
        {vm::Goodbye{}, std::nullopt, "bu özellik"},
        {vm::ClipboardFilesRequest{}, &SessionPerms::clipboard, "pano"},
        {vm::Resize{}, std::nullopt, "bu özellik"},
        {vm::AudioRequest{true, true}, std::nullopt, "bu özellik"},
        {vm::ListDir{}, &SessionPerms::file_browse, "uzak dosyalara göz atma"},
        {vm::FileOp{}, &SessionPerms::file_browse, "uzak dosyalara göz atma"},
        {vm::Download{}, &SessionPerms::file_browse, "uzak dosyalara göz atma"},
    };
    std::vector<bool> covered(std::variant_size_v<proto::ViewerMsg>, false);
    for (const Case& c : cases) {
        const std::size_t wire_index = c.msg.index();
        covered[wire_index] = true;
        const std::optional<Gate> gate = gate_of(c.msg);
        ASSERT_EQ(gate.has_value(), c.flag.has_value()) << wire_index;
        EXPECT_EQ(refusal_name(c.msg), c.feature) << wire_index;
        if (!gate) {
            // Nothing withdrawn from the set stops an ungated message.
            RefusedFeatures refused;
            EXPECT_TRUE(check_permission(SessionPerms{}, c.msg, refused).allowed) << wire_index;
            continue;
        }
        EXPECT_EQ(gate->flag, *c.flag) << wire_index;
        EXPECT_EQ(gate->feature, c.feature) << wire_index;
        // Its own flag alone decides: withdrawn refuses, every other one withdrawn does not.
        for (PermFlag other :
             {&SessionPerms::view, &SessionPerms::input, &SessionPerms::clipboard, &SessionPerms::file_send,
              &SessionPerms::file_browse, &SessionPerms::audio_out, &SessionPerms::audio_in, &SessionPerms::restart}) {
            RefusedFeatures refused;
            EXPECT_EQ(check_permission(all_but(other), c.msg, refused).allowed, other != *c.flag) << wire_index;
        }
    }
    EXPECT_THAT(covered, ::testing::Each(true));
}

TEST(PermissionCheckTest, EachFeatureIsAnnouncedOncePerSession) {
    RefusedFeatures refused;
    const SessionPerms view_only{.view = true};
    const auto notice_of = [&](const proto::ViewerMsg& msg) {
        const PermissionVerdict verdict = check_permission(view_only, msg, refused);
        EXPECT_FALSE(verdict.allowed);
        return verdict.notice ? verdict.notice->text : std::string("-");
    };
    EXPECT_EQ(notice_of(vm::Input{}), "Uzak bilgisayar izin vermiyor: fare ve klavye denetimi");
    EXPECT_EQ(notice_of(vm::Input{}), "-");
    EXPECT_EQ(notice_of(vm::SystemCommand{proto::SystemAction::LockScreen}), "-");
    EXPECT_EQ(notice_of(vm::ClipboardText{"x"}), "Uzak bilgisayar izin vermiyor: pano");
    EXPECT_EQ(notice_of(vm::ClipboardFilesRequest{}), "-");
    EXPECT_EQ(notice_of(vm::Download{}), "Uzak bilgisayar izin vermiyor: uzak dosyalara göz atma");
    EXPECT_EQ(notice_of(vm::ListDir{}), "-");
    EXPECT_EQ(notice_of(vm::FileOp{}), "-");
    EXPECT_EQ(notice_of(vm::SystemCommand{proto::SystemAction::Restart}),
              "Uzak bilgisayar izin vermiyor: yeniden başlatma");

    // Granted again, the message passes; withdrawn once more, it stays quiet.
    SessionPerms granted = view_only;
    granted.input = true;
    EXPECT_TRUE(check_permission(granted, vm::Input{}, refused).allowed);
    EXPECT_EQ(notice_of(vm::Input{}), "-");
}

}  // namespace
}  // namespace norvale::host
