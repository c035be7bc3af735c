// Method calls on the D-Bus system bus (logind, systemd), one private
// connection per user of this class.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "base/error.hpp"
#include "base/unique_fd.hpp"

namespace norvale::platform {

// The kinds a failed call's error may carry; D-Bus names the error by a
// machine identifier, which becomes the kind in one place.
enum class BusFailure {
    NoSuchUnit,  // systemd has no unit of the name asked for
};

class SystemBus {
public:
    struct Call {
        std::string destination;
        std::string path;
        std::string interface;
        std::string method;
        std::vector<std::variant<bool, std::string>> arguments;
    };

    // The bus at $DBUS_SYSTEM_BUS_ADDRESS, else the standard system bus.
    static Result<SystemBus> connect();

    SystemBus(SystemBus&&) noexcept;
    SystemBus& operator=(SystemBus&&) noexcept;
    ~SystemBus();

    // A call whose answer is ignored.
    Result<void> call(const Call& call);
    // A call that answers one string or object path.
    Result<std::string> call_for_string(const Call& call);
    // A call that answers one Unix file descriptor, then owned by the caller.
    Result<UniqueFd> call_for_fd(const Call& call);
    // A string property read with org.freedesktop.DBus.Properties.Get.
    Result<std::string> string_property(const std::string& destination, const std::string& path,
                                        const std::string& interface, const std::string& property);

private:
    struct Connection;
    explicit SystemBus(std::unique_ptr<Connection> connection);
    std::unique_ptr<Connection> connection_;
};

}  // namespace norvale::platform
