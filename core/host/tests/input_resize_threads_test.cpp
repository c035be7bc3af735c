#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/host/input_thread.hpp"
#include "core/host/resize_thread.hpp"
#include "tests/support/monitor.hpp"
#include "tests/support/recording_input.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::host {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using testing::eventually;
using testing::monitor;
using testing::threads_named;

std::vector<std::string> notices_in(rt::mpsc::Receiver<proto::HostMsg>& inbox) {
    std::vector<std::string> texts;
    while (auto message = inbox.try_recv()) {
        if (const auto* notice = std::get_if<proto::host_msg::Notice>(&*message)) texts.push_back(notice->text);
    }
    return texts;
}

TEST(InputThreadTest, InjectsInOrderOnTheCurrentDisplayForwardsNoticesAndReleasesAtTheEnd) {
    namespace in = proto::input;
    using input_command::Event;
    auto script = std::make_shared<testing::InputScript>();
    auto display = std::make_shared<CurrentDisplay>(monitor(1, 1920, 1080));
    auto [messages, inbox] = rt::mpsc::unbounded<proto::HostMsg>();
    ASSERT_EQ(threads_named("norvale-input"), 0u);

    InputSender input =
        spawn_input_thread(display, messages, [script] { return std::make_unique<testing::RecordingInput>(script); });
    EXPECT_TRUE(eventually([] { return threads_named("norvale-input") == 1; }));

    script->leave_notice("Giriş engellendi");
    input.send(Event{in::Text{"ab"}});
    input.send(Event{in::Key{proto::KeyCode::H, true}});
    ASSERT_TRUE(eventually([&] { return script->calls().size() == 2; }));
    EXPECT_THAT(notices_in(inbox), ElementsAre("Giriş engellendi"));

    // The receive loop moved the session to another display: input follows.
    display->set(monitor(2, 1280, 1024, 1920, 0));
    input.send(Event{in::PointerMove{0.5f, 0.25f}});
    input.send(Event{in::Button{proto::PointerButton::Right, false, 0.125f, 1.0f}});
    input.send(Event{in::Scroll{0.0f, -1.5f}});
    input.send(Event{in::ReleaseHeld{}});
    input.send(input_command::System{proto::SystemAction::SecureAttention});
    input.send(input_command::System{proto::SystemAction::LockScreen});
    input.send(input_command::System{proto::SystemAction::Restart});
    input.send(input_command::ReleaseAll{});
    { const InputSender dropped = std::move(input); }
    EXPECT_TRUE(eventually([] { return threads_named("norvale-input") == 0; }));

    // A failed lock is not reported; Restart is not the input thread's.
    EXPECT_THAT(script->calls(),
                ElementsAre("text ab @0,0 1920x1080", "key 7 down @0,0 1920x1080", "move 0.5,0.25 @1920,0 1280x1024",
                            "button 1 up 0.125,1 @1920,0 1280x1024", "scroll 0,-1.5 @1920,0 1280x1024",
                            "release_held @1920,0 1280x1024", "ctrl_alt_del", "lock", "release_all @1920,0 1280x1024",
                            "release_all @1920,0 1280x1024"));
    EXPECT_TRUE(notices_in(inbox).empty());
}

// Display modes that record what the resize thread asks for and change the
// mode every time.
class RecordedModes {
public:
    DisplayModes modes() {
        return {.fit = [this](const platform::MonitorInfo& m, std::uint32_t w, std::uint32_t h,
                              const platform::MonitorInfo& limit)
                    -> Result<std::optional<std::pair<std::uint32_t, std::uint32_t>>> {
                    record(fmt::format("fit {} {}x{} within {}x{}", m.id, w, h, limit.width_px, limit.height_px));
                    return std::pair{w, h};
                },
                .restore =
                    [this](const platform::MonitorInfo& before) {
                        record(fmt::format("restore {} {}x{}", before.id, before.width_px, before.height_px));
                    }};
    }
    std::vector<std::string> calls() const {
        const std::lock_guard lock(mutex_);
        return calls_;
    }
    bool reached(std::size_t count) const {
        return eventually([&] { return calls().size() == count; });
    }

private:
    void record(std::string call) {
        const std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
    }
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

TEST(ResizeThreadTest, AppliesABurstsLastSizeWithinTheFirstModeAndPutsDisplaysBack) {
    const platform::MonitorInfo first = monitor(1, 1920, 1080);
    auto display = std::make_shared<CurrentDisplay>(first);
    auto [messages, inbox] = rt::mpsc::unbounded<proto::HostMsg>();
    RecordedModes recorded;
    ResizeSender resize = spawn_resize_thread(display, messages, recorded.modes());
    EXPECT_TRUE(eventually([] { return threads_named("norvale-resize") == 1; }));

    // A window being dragged: only where it comes to rest counts.
    resize.send({800, 600});
    std::this_thread::sleep_for(100ms);
    resize.send({1024, 768});
    std::this_thread::sleep_for(100ms);
    resize.send({1280, 720});
    ASSERT_TRUE(recorded.reached(1));

    // The display now runs the fitted mode; a larger wish stays within the
    // mode it had before the first change.
    display->set(monitor(1, 1280, 720));
    resize.send({2560, 1440});
    ASSERT_TRUE(recorded.reached(2));
    resize.send({0, 0});
    ASSERT_TRUE(recorded.reached(3));
    resize.send({0, 0});  // nothing left to put back
    display->set(first);
    resize.send({1600, 900});
    ASSERT_TRUE(recorded.reached(4));

    // The session moved to another display: the first one is put back
    // before the second is changed, and the second at the end.
    display->set(monitor(2, 1280, 1024, 1920, 0));
    resize.send({1024, 768});
    ASSERT_TRUE(recorded.reached(6));
    { const ResizeSender dropped = std::move(resize); }
    EXPECT_TRUE(eventually([] { return threads_named("norvale-resize") == 0; }));
    EXPECT_THAT(recorded.calls(),
                ElementsAre("fit 101 1280x720 within 1920x1080", "fit 101 2560x1440 within 1920x1080",
                            "restore 101 1920x1080", "fit 101 1600x900 within 1920x1080", "restore 101 1920x1080",
                            "fit 102 1024x768 within 1280x1024", "restore 102 1280x1024"));
    EXPECT_TRUE(notices_in(inbox).empty());
}

TEST(ResizeThreadTest, FailedChangesAreToldToTheViewerOnceAndTheThreadEndsWithItsChannel) {
    const testing::XvfbServer x("1024x768x24");
    ASSERT_TRUE(x.running());
    // A display that is not there: every change fails.
    auto display = std::make_shared<CurrentDisplay>(monitor(12345, 800, 600, 5000, 5000));
    auto [messages, inbox] = rt::mpsc::unbounded<proto::HostMsg>();
    ResizeSender resize = spawn_resize_thread(display, messages);
    EXPECT_TRUE(eventually([] { return threads_named("norvale-resize") == 1; }));

    resize.send({0, 0});  // nothing changed yet: nothing to put back, nothing said
    resize.send({1280, 720});
    ASSERT_TRUE(eventually([&] {
        auto message = inbox.try_recv();
        if (!message) return false;
        EXPECT_EQ(std::get<proto::host_msg::Notice>(*message).text,
                  "Uzak çözünürlük değiştirilemedi: ekran aygıtı bulunamadı");
        return true;
    }));
    resize.send({800, 600});
    { const ResizeSender dropped = std::move(resize); }
    EXPECT_TRUE(eventually([] { return threads_named("norvale-resize") == 0; }));
    EXPECT_TRUE(notices_in(inbox).empty());
}

}  // namespace
}  // namespace norvale::host
