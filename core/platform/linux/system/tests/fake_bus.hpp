// A private D-Bus daemon standing in for the system bus of the whole test
// process, with fake services on it, so that no test reaches the machine's
// own logind or systemd.
#pragma once

#include <dbus/dbus.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace norvale::platform::testing {

// The daemon is started before the first test and $DBUS_SYSTEM_BUS_ADDRESS
// points at it (libdbus reads that once per process).
const std::string& fake_system_bus_address();

// Owns `name` on the fake bus and answers every method call with `answer`,
// which returns the reply (or an error) for the call it is given.
class FakeService {
public:
    using Answer = std::function<DBusMessage*(DBusMessage* call)>;
    FakeService(const std::string& name, Answer answer);
    ~FakeService();
    FakeService(const FakeService&) = delete;
    FakeService& operator=(const FakeService&) = delete;

private:
    static DBusHandlerResult on_message(DBusConnection*, DBusMessage* message, void* self);
    DBusConnection* connection_ = nullptr;
    Answer answer_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// A reply carrying one string, or one variant holding a string.
DBusMessage* string_reply(DBusMessage* call, const std::string& value, bool as_variant = false);

}  // namespace norvale::platform::testing
