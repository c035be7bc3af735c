#include "core/platform/open_link.hpp"

#include <string>

#include "base/thread.hpp"
#include "core/platform/linux/system/process.hpp"

namespace norvale::platform {

void open_link(std::string_view address) {
    if (!address.starts_with("https://") && !address.starts_with("http://")) return;
    const auto opener = find_system_program("xdg-open");
    if (!opener) return;
    SpawnActions inherit_all;  // the standard handles stay the caller's
    const auto pid = spawn_with({opener->string(), std::string(address)}, inherit_all);
    if (!pid) return;
    // Waited for on a thread of its own, so no ended opener stays a zombie
    // and the caller never waits for the browser.
    static_cast<void>(try_start_detached_thread("xdg-open", "bağlantı açıcısı beklenemedi: {}",
                                                [id = *pid] { static_cast<void>(wait_program(id)); }));
}

}  // namespace norvale::platform
