#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/host/audio_request.hpp"

namespace norvale::host {
namespace {

TEST(AudioRequestTest, GrantsAndNoticesFollowPermissionsAndDevices) {
    const std::string no_output = "Bu bilgisayarda ses çıkış aygıtı bulunamadı.";
    const std::string refused_system = "Uzak bilgisayar izin vermiyor: sistem sesini dinleme";
    const std::string refused_microphone = "Uzak bilgisayar izin vermiyor: mikrofonla konuşma";
    struct Case {
        bool system, microphone;   // the wish
        bool audio_out, audio_in;  // the permissions
        bool possible;             // the host can share its sound
        std::optional<std::string> missing;
        bool system_sound, playback;
        std::vector<std::string> notices;
    };
    const std::vector<Case> cases = {
        {true, true, true, true, true, std::nullopt, true, true, {}},
        {true, false, false, true, true, std::nullopt, false, false, {refused_system}},
        {true, true, false, false, true, std::nullopt, false, false, {refused_system, refused_microphone}},
        {true, false, true, true, false, no_output, false, false, {no_output}},
        {true, false, true, true, false, std::nullopt, false, false, {"Bu bilgisayarda sistem sesi paylaşılamıyor"}},
        {false, true, false, true, false, no_output, false, true, {}},        // nothing asked of the system sound
        {false, false, false, false, false, std::nullopt, false, false, {}},  // both off, silently
    };
    for (const Case& c : cases) {
        const proto::SessionPerms perms{.view = true, .audio_out = c.audio_out, .audio_in = c.audio_in};
        const AudioPlan plan = plan_audio({c.system, c.microphone}, perms, c.possible, c.missing);
        std::vector<std::string> notices;
        for (const proto::host_msg::Notice& n : plan.notices) {
            notices.push_back(n.text);
        }
        const auto where = ::testing::Message() << "wish " << c.system << c.microphone << ", perms " << c.audio_out
                                                << c.audio_in << ", possible " << c.possible;
        EXPECT_EQ(plan.system_sound, c.system_sound) << where;
        EXPECT_EQ(plan.playback, c.playback) << where;
        EXPECT_EQ(notices, c.notices) << where;
    }
}

}  // namespace
}  // namespace norvale::host
