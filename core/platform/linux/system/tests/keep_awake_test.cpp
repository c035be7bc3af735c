#include "core/platform/keep_awake.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/screensaver.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.hpp"
#include "core/platform/linux/system/tests/fake_bus.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;

// Notes every call and every call that came out of turn.
class RecordingBackend final : public AwakeBackend {
public:
    struct Record {
        std::atomic<bool> requested{false};
        std::atomic<int> requests{0};
        std::atomic<int> releases{0};
        std::atomic<int> out_of_turn{0};
    };
    explicit RecordingBackend(Record& record) : record_(record) {}

    void request() override {
        if (record_.requested.exchange(true)) ++record_.out_of_turn;
        ++record_.requests;
        std::this_thread::yield();  // widens the window a racing hold or release could use
    }
    void release() override {
        std::this_thread::yield();
        if (!record_.requested.exchange(false)) ++record_.out_of_turn;
        ++record_.releases;
    }

private:
    Record& record_;
};

TEST(KeepAwake, TheRequestIsHeldWhileAHoldLivesAcrossRacingSessions) {
    RecordingBackend::Record record;
    KeepAwakeOwner owner(std::make_unique<RecordingBackend>(record));
    std::vector<std::thread> sessions;
    for (int t = 0; t < 8; ++t) {
        sessions.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) const KeepAwake hold = owner.hold();
        });
    }
    std::optional<KeepAwake> kept = owner.hold();  // taken and kept while the others race
    for (auto& s : sessions) s.join();
    EXPECT_TRUE(record.requested) << "a session runs while the computer is released";
    kept.reset();
    EXPECT_EQ(record.out_of_turn.load(), 0);
    EXPECT_FALSE(record.requested);
    EXPECT_GE(record.requests.load(), 1);
    EXPECT_EQ(record.requests.load(), record.releases.load());
}

// A system that answers the first request only when the test lets it.
class GatedBackend final : public AwakeBackend {
public:
    void request() override {
        asked = true;
        gate.wait(false);
        ++requests;
    }
    void release() override { ++releases; }

    std::atomic<bool> asked{false};
    std::atomic<bool> gate{false};
    std::atomic<int> requests{0};
    std::atomic<int> releases{0};
};

TEST(KeepAwake, ASystemThatDoesNotAnswerHoldsUpOneThreadNotTheSessionsAfterIt) {
    auto backend = std::make_unique<GatedBackend>();
    GatedBackend& system = *backend;
    KeepAwakeOwner owner(std::move(backend));
    std::optional<KeepAwake> first;
    std::thread asking([&] { first = owner.hold(); });
    ASSERT_TRUE(norvale::testing::eventually([&] { return system.asked.load(); }));

    auto second = std::async(std::launch::async, [&] { return owner.hold(); });
    const bool second_came_back = second.wait_for(10s) == std::future_status::ready;
    system.gate = true;
    system.gate.notify_all();
    asking.join();
    EXPECT_TRUE(second_came_back) << "a later session waited for the system's answer to an earlier one";

    std::optional<KeepAwake> later = second.get();
    first.reset();
    EXPECT_EQ(system.releases.load(), 0);
    later.reset();
    EXPECT_EQ(system.requests.load(), 1);
    EXPECT_EQ(system.releases.load(), 1);
}

TEST(KeepAwake, HoldsMoveAndOutliveTheirOwner) {
    RecordingBackend::Record record;
    auto owner = std::make_optional<KeepAwakeOwner>(std::make_unique<RecordingBackend>(record));
    KeepAwake first = owner->hold();
    KeepAwake second = owner->hold();
    EXPECT_EQ(record.requests.load(), 1);

    KeepAwake moved = std::move(first);  // the moved-from hold gives nothing back
    { const KeepAwake gone = std::move(first); }
    EXPECT_TRUE(record.requested);
    moved = std::move(second);  // gives back its own share, keeps the other
    EXPECT_TRUE(record.requested);

    owner.reset();
    EXPECT_TRUE(record.requested);
    { const KeepAwake last = std::move(moved); }
    EXPECT_FALSE(record.requested);
    EXPECT_EQ(record.releases.load(), 1);
    EXPECT_EQ(record.out_of_turn.load(), 0);
}

// Whether the other end of `fd` has been closed, waiting up to `wait`.
bool closed_within(int fd, std::chrono::milliseconds wait) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(wait.count())) != 1) return false;
    char c = 0;
    return ::read(fd, &c, 1) == 0;
}

// A logind on the fake system bus that answers Inhibit with the write end of
// a pipe, as the real one hands out the end of its inhibitor lock; the test
// keeps the read end and sees it close when every copy of the lock is gone.
class Logind {
public:
    explicit Logind(std::optional<std::string> error = std::nullopt)
        : service_("org.freedesktop.login1", [this, error](DBusMessage* call) { return answer(call, error); }) {}

    struct Inhibit {
        std::string what, who, why, mode;
        int lock = -1;  // our end: EOF once the caller closed its descriptor
    };
    std::vector<Inhibit> calls() {
        const std::lock_guard guard(mutex_);
        return calls_;
    }
    ~Logind() {
        const std::lock_guard guard(mutex_);
        for (const auto& c : calls_) ::close(c.lock);
    }

private:
    DBusMessage* answer(DBusMessage* call, const std::optional<std::string>& error) {
        if (std::string(dbus_message_get_member(call)) != "Inhibit") {
            return dbus_message_new_error(call, "org.freedesktop.DBus.Error.UnknownMethod", "no");
        }
        if (error) return dbus_message_new_error(call, error->c_str(), "refused");
        const char *what = "", *who = "", *why = "", *mode = "";
        dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING, &who, DBUS_TYPE_STRING, &why,
                              DBUS_TYPE_STRING, &mode, DBUS_TYPE_INVALID);
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return dbus_message_new_error(call, "org.freedesktop.DBus.Error.Failed", "pipe");
        DBusMessage* reply = dbus_message_new_method_return(call);
        dbus_message_append_args(reply, DBUS_TYPE_UNIX_FD, &ends[1], DBUS_TYPE_INVALID);  // sends a copy
        ::close(ends[1]);
        const std::lock_guard guard(mutex_);
        calls_.push_back({what, who, why, mode, ends[0]});
        return reply;
    }

    std::mutex mutex_;
    std::vector<Inhibit> calls_;
    testing::FakeService service_;
};

class KeepAwakeOnLinux : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(testing::fake_system_bus_address().empty());
        if (const char* display = std::getenv("DISPLAY")) saved_display_ = display;
        ::unsetenv("DISPLAY");  // the X part has tests of its own
    }
    void TearDown() override {
        if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
    }

private:
    std::optional<std::string> saved_display_;
};

TEST_F(KeepAwakeOnLinux, TheInhibitorLockIsHeldWhileAHoldLivesAndClosedAfter) {
    Logind logind;
    KeepAwakeOwner owner(system_awake_backend());
    for (int round = 0; round < 2; ++round) {
        std::optional<KeepAwake> first = owner.hold();
        std::optional<KeepAwake> second = owner.hold();
        const auto calls = logind.calls();
        ASSERT_EQ(calls.size(), static_cast<std::size_t>(round + 1)) << "one lock for all living holds";
        const auto& inhibit = calls.back();
        EXPECT_EQ(inhibit.what, "idle:sleep");
        EXPECT_EQ(inhibit.mode, "block");
        EXPECT_EQ(inhibit.who, "Norvale");
        EXPECT_FALSE(inhibit.why.empty());
        first.reset();
        EXPECT_FALSE(closed_within(inhibit.lock, 0ms)) << "released while a hold lives";
        second.reset();
        EXPECT_TRUE(closed_within(inhibit.lock, 10s)) << "kept after the last hold";
    }
}

TEST_F(KeepAwakeOnLinux, ARefusedOrMissingInhibitorIsWarnedOfOnceAndNeverFailsAHold) {
    const auto log_path =
        std::filesystem::temp_directory_path() / ("keep_awake_" + std::to_string(::getpid()) + ".log");
    ASSERT_TRUE(log::open_file(log_path, 1 << 20));
    for (const bool logind_present : {true, false}) {
        auto logind =
            logind_present ? std::make_optional<Logind>("org.freedesktop.DBus.Error.AccessDenied") : std::nullopt;
        KeepAwakeOwner owner(system_awake_backend());
        for (int round = 0; round < 3; ++round) {
            const KeepAwake hold = owner.hold();
        }
    }
    std::ifstream in(log_path);
    std::stringstream content;
    content << in.rdbuf();
    const std::string text = content.str();
    std::size_t warnings = 0;
    for (auto at = text.find("uyku engeli alınamadı"); at != std::string::npos;
         at = text.find("uyku engeli alınamadı", at + 1)) {
        ++warnings;
    }
    EXPECT_EQ(warnings, 2u) << "one per backend:\n" << text;
    EXPECT_NE(text.find("AccessDenied"), std::string::npos) << text;
    std::filesystem::remove(log_path);
}

// The screen saver's state as a separate client of the server sees it.
class SaverWatch {
public:
    // Sets the saver to start after one second without input.
    SaverWatch() : c_(xcb_connect(nullptr, nullptr)), root_(xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root) {
        xcb_set_screen_saver(c_, 1, 0, XCB_BLANKING_NOT_PREFERRED, XCB_EXPOSURES_ALLOWED);
        xcb_force_screen_saver(c_, XCB_SCREEN_SAVER_RESET);
        std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr));
    }
    ~SaverWatch() { xcb_disconnect(c_); }
    bool supported() {
        const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c_, &xcb_screensaver_id);
        return extension && extension->present;
    }
    bool on() {
        auto* info = xcb_screensaver_query_info_reply(c_, xcb_screensaver_query_info(c_, root_), nullptr);
        const bool on = info && info->state == XCB_SCREENSAVER_STATE_ON;
        std::free(info);
        return on;
    }
    bool turns_on_within(std::chrono::milliseconds wait) {
        for (const auto end = std::chrono::steady_clock::now() + wait; std::chrono::steady_clock::now() < end;) {
            if (on()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return on();
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_;
};

TEST_F(KeepAwakeOnLinux, TheScreenSaverIsSuspendedWhileAHoldLivesAndResumedAfter) {
    norvale::testing::XvfbServer xvfb("640x480x24");
    ASSERT_TRUE(xvfb.running());
    SaverWatch saver;
    ASSERT_TRUE(saver.supported()) << "Xvfb without MIT-SCREEN-SAVER";
    KeepAwakeOwner owner(system_awake_backend());  // no logind here: warned of, and the saver still held
    {
        const KeepAwake hold = owner.hold();
        // Well past the saver's one second, it has not started.
        std::this_thread::sleep_for(1500ms);
        EXPECT_FALSE(saver.on()) << "the saver started while a hold lives";
    }
    EXPECT_TRUE(saver.turns_on_within(10s)) << "the saver stayed suspended after the last hold";
}

TEST_F(KeepAwakeOnLinux, ALostXServerDoesNotEndTheProcess) {
    KeepAwakeOwner owner(system_awake_backend());
    std::optional<KeepAwake> hold;
    {
        norvale::testing::XvfbServer xvfb("640x480x24");
        ASSERT_TRUE(xvfb.running());
        hold = owner.hold();
    }
    hold.reset();  // lifting the suspension on the broken connection fails quietly
}

}  // namespace
}  // namespace norvale::platform
