#include "core/platform/session_actions.hpp"

#include <cstdlib>
#include <string_view>

#include "core/dil/dil.hpp"
#include "core/platform/linux/system/process.hpp"
#include "core/platform/linux/system/session_lock.hpp"
#include "core/platform/linux/system/system_bus.hpp"

namespace norvale::platform {

std::vector<Command> default_lock_commands() {
    std::vector<Command> commands;
    for (const auto& [program, verb] : {std::pair{"loginctl", "lock-session"}, std::pair{"xdg-screensaver", "lock"}}) {
        // A program that is not installed keeps its bare name and fails to start.
        const auto path = find_system_program(program);
        commands.push_back({path ? path->string() : std::string(program), verb});
    }
    return commands;
}

Result<void> lock_with(const std::vector<Command>& commands) {
    Error last("kilit komutu yok");
    for (const Command& command : commands) {
        auto status = run_program(command);
        if (status && *status == 0) return {};
        last = status ? Error(command.front() + ": çıkış kodu " + std::to_string(*status)) : status.error();
    }
    return std::unexpected(last);
}

Result<void> lock_workstation() { return lock_with(default_lock_commands()); }

namespace {

// Restarting is a real reboot of the machine, so it only happens where the
// environment says so explicitly.
constexpr const char* allow_reboot_variable = "NORVALE_ALLOW_REBOOT";

const SystemBus::Call can_reboot{
    "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "CanReboot", {}};

std::unexpected<Error> restart_failure(std::string_view translated, Error cause) {
    return fail(Error(std::string(translated), std::move(cause)));
}

}  // namespace

Result<void> restart_windows() {
    const char* allowed = std::getenv(allow_reboot_variable);
    if (!allowed || std::string_view(allowed) != "1") {
        return restart_failure(dil::cevir("Yeniden başlatma yetkisi alınamadı"),
                               Error("NORVALE_ALLOW_REBOOT=1 ayarlı değil"));
    }
    auto bus = SystemBus::connect();
    if (!bus) return restart_failure(dil::cevir("Yeniden başlatma yetkisi alınamadı"), bus.error());
    auto can = bus->call_for_string(can_reboot);
    if (!can) return restart_failure(dil::cevir("Yeniden başlatma yetkisi etkinleştirilemedi"), can.error());
    if (*can != "yes" && *can != "challenge") {
        return restart_failure(dil::cevir("Yeniden başlatma yetkisi etkinleştirilemedi"), Error("CanReboot: " + *can));
    }
    SystemBus::Call reboot = can_reboot;
    reboot.method = "Reboot";
    reboot.arguments = {false};  // not interactive: no authentication prompt
    if (auto done = bus->call(reboot); !done) {
        return restart_failure(dil::cevir("Yeniden başlatma başlatılamadı"), done.error());
    }
    return {};
}

}  // namespace norvale::platform
