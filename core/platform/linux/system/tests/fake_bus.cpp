#include "core/platform/linux/system/tests/fake_bus.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

#include <gtest/gtest.h>

extern char** environ;

namespace norvale::platform::testing {
namespace {

class FakeBusEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        int out[2];
        ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        // setpriv ends the daemon with this process, even when a time-out kills the test.
        const char* argv[] = {
            "/usr/bin/setpriv", "--pdeathsig",       "TERM", "--", "/usr/bin/dbus-daemon", "--session",
            "--nofork",         "--print-address=1", nullptr};
        const int rc = ::posix_spawn(&pid_, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        ::close(out[1]);
        ASSERT_EQ(rc, 0) << "dbus-daemon did not start";
        char c = 0;
        while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
        ASSERT_FALSE(address_.empty());
        ::setenv("DBUS_SYSTEM_BUS_ADDRESS", address_.c_str(), 1);
    }
    void TearDown() override {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

FakeBusEnvironment* environment =
    static_cast<FakeBusEnvironment*>(::testing::AddGlobalTestEnvironment(new FakeBusEnvironment));

}  // namespace

const std::string& fake_system_bus_address() { return environment->address(); }

FakeService::FakeService(const std::string& name, Answer answer) : answer_(std::move(answer)) {
    DBusError error;
    dbus_error_init(&error);
    connection_ = dbus_connection_open_private(fake_system_bus_address().c_str(), &error);
    if (!connection_ || !dbus_bus_register(connection_, &error) ||
        dbus_bus_request_name(connection_, name.c_str(), DBUS_NAME_FLAG_DO_NOT_QUEUE, &error) !=
            DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
        dbus_error_free(&error);
        throw std::runtime_error("fake service could not start");
    }
    dbus_connection_add_filter(connection_, &FakeService::on_message, this, nullptr);
    thread_ = std::thread([this] {
        while (!stop_ && dbus_connection_read_write_dispatch(connection_, 50)) {
        }
    });
}

FakeService::~FakeService() {
    stop_ = true;
    thread_.join();
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
}

DBusHandlerResult FakeService::on_message(DBusConnection* connection, DBusMessage* message, void* self) {
    if (dbus_message_get_type(message) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    DBusMessage* reply = static_cast<FakeService*>(self)->answer_(message);
    dbus_connection_send(connection, reply, nullptr);
    dbus_message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusMessage* string_reply(DBusMessage* call, const std::string& value, bool as_variant) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    DBusMessageIter it, inner;
    dbus_message_iter_init_append(reply, &it);
    const char* text = value.c_str();
    if (as_variant) {
        dbus_message_iter_open_container(&it, DBUS_TYPE_VARIANT, "s", &inner);
        dbus_message_iter_append_basic(&inner, DBUS_TYPE_STRING, &text);
        dbus_message_iter_close_container(&it, &inner);
    } else {
        dbus_message_iter_append_basic(&it, DBUS_TYPE_STRING, &text);
    }
    return reply;
}

}  // namespace norvale::platform::testing
