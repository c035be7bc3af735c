#include "core/platform/linux/system/system_bus.hpp"

#include <dbus/dbus.h>

namespace norvale::platform {
namespace {

constexpr int call_timeout_ms = 10'000;

struct MessageFree {
    void operator()(DBusMessage* m) const { dbus_message_unref(m); }
};
using Message = std::unique_ptr<DBusMessage, MessageFree>;

// Owns a DBusError and turns it into our Error.
class BusError {
public:
    BusError() { dbus_error_init(&error_); }
    ~BusError() { dbus_error_free(&error_); }
    BusError(const BusError&) = delete;
    BusError& operator=(const BusError&) = delete;
    DBusError* get() { return &error_; }
    bool set() const { return dbus_error_is_set(&error_); }
    Error to_error() const {
        Error error(std::string(error_.name ? error_.name : "") + ": " + (error_.message ? error_.message : ""));
        if (dbus_error_has_name(&error_, "org.freedesktop.systemd1.NoSuchUnit")) {
            return std::move(error).with_kind(BusFailure::NoSuchUnit);
        }
        return error;
    }

private:
    DBusError error_;
};

}  // namespace

struct SystemBus::Connection {
    DBusConnection* bus = nullptr;
    ~Connection() {
        if (bus) {
            dbus_connection_close(bus);
            dbus_connection_unref(bus);
        }
    }

    Result<Message> send(Message request) {
        BusError error;
        DBusMessage* reply =
            dbus_connection_send_with_reply_and_block(bus, request.get(), call_timeout_ms, error.get());
        if (!reply) return std::unexpected(error.set() ? error.to_error() : Error("D-Bus yanıt vermedi"));
        return Message(reply);
    }

    Result<Message> call(const Call& call);
};

SystemBus::SystemBus(std::unique_ptr<Connection> connection) : connection_(std::move(connection)) {}
SystemBus::SystemBus(SystemBus&&) noexcept = default;
SystemBus& SystemBus::operator=(SystemBus&&) noexcept = default;
SystemBus::~SystemBus() = default;

Result<SystemBus> SystemBus::connect() {
    BusError error;
    DBusConnection* bus = dbus_bus_get_private(DBUS_BUS_SYSTEM, error.get());
    if (!bus) return std::unexpected(error.set() ? error.to_error() : Error("sistem veri yoluna bağlanılamadı"));
    dbus_connection_set_exit_on_disconnect(bus, false);
    auto connection = std::make_unique<Connection>();
    connection->bus = bus;
    return SystemBus(std::move(connection));
}

namespace {

Result<Message> new_call(const SystemBus::Call& call) {
    Message message(dbus_message_new_method_call(call.destination.c_str(), call.path.c_str(), call.interface.c_str(),
                                                 call.method.c_str()));
    if (!message) return fail("D-Bus iletisi kurulamadı");
    for (const auto& argument : call.arguments) {
        bool appended = false;
        if (const bool* flag = std::get_if<bool>(&argument)) {
            const dbus_bool_t value = *flag;
            appended = dbus_message_append_args(message.get(), DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID);
        } else {
            const char* value = std::get<std::string>(argument).c_str();
            appended = dbus_message_append_args(message.get(), DBUS_TYPE_STRING, &value, DBUS_TYPE_INVALID);
        }
        if (!appended) return fail("D-Bus iletisi kurulamadı");
    }
    return message;
}

// The string or object path at the iterator, looking through one variant.
Result<std::string> read_string(DBusMessageIter* it) {
    int type = dbus_message_iter_get_arg_type(it);
    DBusMessageIter inner;
    if (type == DBUS_TYPE_VARIANT) {
        dbus_message_iter_recurse(it, &inner);
        it = &inner;
        type = dbus_message_iter_get_arg_type(it);
    }
    if (type != DBUS_TYPE_STRING && type != DBUS_TYPE_OBJECT_PATH) return fail("D-Bus yanıtı beklenen türde değil");
    const char* value = nullptr;
    dbus_message_iter_get_basic(it, &value);
    return std::string(value ? value : "");
}

}  // namespace

Result<Message> SystemBus::Connection::call(const Call& call) {
    auto request = new_call(call);
    if (!request) return std::unexpected(request.error());
    return send(std::move(*request));
}

Result<void> SystemBus::call(const Call& call) {
    auto reply = connection_->call(call);
    if (!reply) return std::unexpected(reply.error());
    return {};
}

Result<std::string> SystemBus::call_for_string(const Call& call) {
    auto reply = connection_->call(call);
    if (!reply) return std::unexpected(reply.error());
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply->get(), &it)) return fail("D-Bus yanıtı boş");
    return read_string(&it);
}

Result<UniqueFd> SystemBus::call_for_fd(const Call& call) {
    auto reply = connection_->call(call);
    if (!reply) return std::unexpected(reply.error());
    BusError error;
    int fd = -1;
    // libdbus hands out a duplicate, opened close-on-exec, that is ours to close.
    if (!dbus_message_get_args(reply->get(), error.get(), DBUS_TYPE_UNIX_FD, &fd, DBUS_TYPE_INVALID)) {
        return std::unexpected(error.set() ? error.to_error() : Error("D-Bus yanıtı beklenen türde değil"));
    }
    return UniqueFd(fd);
}

Result<std::string> SystemBus::string_property(const std::string& destination, const std::string& path,
                                               const std::string& interface, const std::string& property) {
    Message request(
        dbus_message_new_method_call(destination.c_str(), path.c_str(), "org.freedesktop.DBus.Properties", "Get"));
    if (!request) return fail("D-Bus iletisi kurulamadı");
    const char* iface = interface.c_str();
    const char* name = property.c_str();
    if (!dbus_message_append_args(request.get(), DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name,
                                  DBUS_TYPE_INVALID)) {
        return fail("D-Bus iletisi kurulamadı");
    }
    auto reply = connection_->send(std::move(request));
    if (!reply) return std::unexpected(reply.error());
    DBusMessageIter it;
    if (!dbus_message_iter_init(reply->get(), &it)) return fail("D-Bus yanıtı boş");
    return read_string(&it);
}

}  // namespace norvale::platform
