// Small system services the shell and the windows call by name: the
// unattended-access service and its helper, the elevation query, the
// single-instance lock, raising the main window, the recycle bin and the
// program's system-wide folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace norvale::platform {

inline constexpr std::string_view service_name = "NorvaleHizmeti";
inline constexpr std::string_view service_helper_file = "norvale-hizmet.exe";

// The state of the unattended-access service. `text` is one of "Çalışıyor",
// "Kurulu, durdurulmuş", "Kurulu değil", "Hizmet denetlenemedi" (untranslated).
struct ServiceStatus {
    std::string text;
    bool installed = false;
    bool running = false;
};

// The folder of the running executable, links resolved; nothing when its
// path is unknown.
std::optional<std::filesystem::path> executable_folder();

// The helper's path next to the running executable; nothing when the
// executable's own path is unknown. Whether the file exists is not checked.
std::optional<std::filesystem::path> find_service_exe();
inline constexpr std::string_view default_pkexec = "/usr/bin/pkexec";
// Runs the helper elevated through pkexec (`pkexec`, an absolute path) with
// `verb` as its only argument and blocks until pkexec ends, that is until the
// user has answered the prompt and the helper has finished: call it on the
// blocking pool. Fails with "norvale-hizmet.exe bulunamadı; Norvale'ı yeniden
// kurun" without a prompt when the helper is missing, "Yönetici izni
// verilmedi" when the elevation is refused or dismissed, and "Hizmet işlemi
// başlatılamadı" when pkexec cannot run or the helper fails.
Result<void> run_service_helper(std::string_view verb,
                                const std::filesystem::path& pkexec = std::filesystem::path(default_pkexec));
// run_service_helper with "kur" and "kaldir": they block in the same way.
Result<void> install_service();
Result<void> uninstall_service();
ServiceStatus service_status();

// The program's system-wide data folder (neither created nor checked).
std::filesystem::path program_data_dir();

// Whether the process (the calling one without an id) runs with
// administrator rights. A process that cannot be inspected counts as elevated.
bool is_process_elevated(std::optional<std::uint32_t> process_id = std::nullopt);

// Held by the first instance for as long as it is to count as running.
class InstanceLock {
public:
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

private:
    friend struct InstanceLockAccess;
    explicit InstanceLock(int handle) noexcept : handle_(handle) {}
    int handle_;
};

struct SingleInstance {
    bool first = true;
    std::optional<InstanceLock> lock;
};

// Takes the lock named after `name` for this user session, in the user's
// private runtime folder. Never fails: when the lock cannot be made at all
// (no such folder, or one open to others) the caller runs as the first
// instance, without a lock.
SingleInstance single_instance_lock(std::string_view name);

// A window's promise to come to the front when `raise_window` names its title.
class RaiseListener {
public:
    virtual ~RaiseListener() = default;
};
// Calls `on_raise` (from a thread of the listener) whenever a process of the
// same user asks for the window titled `title`, until the listener is dropped.
// The request comes through a socket in the user's private runtime folder;
// fails without one, or while another listener has the title.
Result<std::unique_ptr<RaiseListener>> listen_for_raise(std::string_view title, std::function<void()> on_raise);
// Brings the window titled `title` to the front, if there is one.
void raise_window(std::string_view title);

// Moves one file or folder, given by its full path, to the recycle bin.
// Fails with the translation of "Çöp kutusuna taşınamadı (kod {})".
Result<void> move_to_recycle_bin(const std::filesystem::path& path);

}  // namespace norvale::platform
