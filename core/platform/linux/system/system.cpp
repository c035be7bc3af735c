#include "core/platform/system.hpp"

#include <unistd.h>

#include <fstream>
#include <sstream>

#include "base/log.hpp"
#include "core/platform/child_process.hpp"
#include "core/platform/linux/system/process.hpp"
#include "core/platform/linux/system/system_bus.hpp"

namespace norvale::platform {
namespace {

constexpr std::string_view log_target = "norvale_core::platform";

// pkexec's statuses for a refused or dismissed authentication.
constexpr int pkexec_not_authorized = 127;
constexpr int pkexec_dismissed = 126;

}  // namespace

std::optional<std::filesystem::path> executable_folder() {
    const auto exe = own_executable();
    if (!exe || !exe->has_parent_path()) return std::nullopt;
    return exe->parent_path();
}

std::optional<std::filesystem::path> find_service_exe() {
    const auto folder = executable_folder();
    if (!folder) return std::nullopt;
    return *folder / service_helper_file;
}

Result<void> run_service_helper(std::string_view verb, const std::filesystem::path& pkexec) {
    const auto helper = find_service_exe();
    std::error_code error;
    if (!helper || !std::filesystem::exists(*helper, error) || error) {
        return fail("norvale-hizmet.exe bulunamadı; Norvale'ı yeniden kurun");
    }
    // pkexec ends when the helper does, with the helper's status, or at once
    // with its own status for a refused or dismissed authentication.
    const auto status = run_program({pkexec.string(), helper->string(), std::string(verb)});
    if (status && (*status == pkexec_not_authorized || *status == pkexec_dismissed)) {
        log::warn(log_target, "Yönetici izni verilmedi");
        return fail("Yönetici izni verilmedi");
    }
    if (!status || *status != 0) {
        log::warn(log_target, "hizmet yardımcısı başarısız",
                  {{"hata", status ? "durum " + std::to_string(*status) : status.error().full_text()}});
        return fail("Hizmet işlemi başlatılamadı");
    }
    return {};
}

Result<void> install_service() { return run_service_helper("kur"); }
Result<void> uninstall_service() { return run_service_helper("kaldir"); }

ServiceStatus service_status() {
    const ServiceStatus unknown{"Hizmet denetlenemedi", false, false};
    const ServiceStatus missing{"Kurulu değil", false, false};
    auto bus = SystemBus::connect();
    if (!bus) return unknown;
    const std::string systemd = "org.freedesktop.systemd1";
    auto unit = bus->call_for_string({systemd,
                                      "/org/freedesktop/systemd1",
                                      "org.freedesktop.systemd1.Manager",
                                      "LoadUnit",
                                      {std::string(service_name) + ".service"}});
    if (!unit) return unit.error().is(BusFailure::no_such_unit) ? missing : unknown;
    const std::string unit_interface = "org.freedesktop.systemd1.Unit";
    auto load_state = bus->string_property(systemd, *unit, unit_interface, "LoadState");
    if (!load_state || *load_state == "not-found") return missing;
    auto active_state = bus->string_property(systemd, *unit, unit_interface, "ActiveState");
    if (active_state && *active_state == "active") return {"Çalışıyor", true, true};
    return {"Kurulu, durdurulmuş", true, false};
}

std::filesystem::path program_data_dir() { return "/etc/norvale"; }

bool is_process_elevated(std::optional<std::uint32_t> process_id) {
    if (!process_id) return ::geteuid() == 0;
    std::ifstream status("/proc/" + std::to_string(*process_id) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("Uid:")) continue;
        std::istringstream fields(line.substr(4));
        unsigned long real = 0, effective = 0;
        if (fields >> real >> effective) return effective == 0;
        break;
    }
    // A process that cannot be inspected counts as elevated.
    return true;
}

}  // namespace norvale::platform
