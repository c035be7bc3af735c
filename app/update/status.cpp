#include "app/update/status.hpp"

#include <mutex>
#include <utility>

namespace norvale::update {
namespace {

struct Shared {
    std::mutex lock;
    UpdateStatus status;
};

// Never freed: a download thread may still set it while the process exits.
Shared& shared() {
    static auto* s = new Shared;
    return *s;
}

}  // namespace

UpdateStatus update_status() {
    auto& s = shared();
    const std::lock_guard hold(s.lock);
    return s.status;
}

void set_update_status(UpdateStatus status, const ChangeCallback& on_change) {
    auto& s = shared();
    {
        const std::lock_guard hold(s.lock);
        s.status = std::move(status);
    }
    if (on_change) on_change();
}

bool download_wanted(const UpdateStatus& status, std::string_view version) {
    if (std::holds_alternative<Downloading>(status) || std::holds_alternative<Installing>(status)) return false;
    const auto* installed = std::get_if<Installed>(&status);
    return installed == nullptr || installed->version != version;
}

bool claim_download(std::string_view version) {
    auto& s = shared();
    const std::lock_guard hold(s.lock);
    if (!download_wanted(s.status, version)) return false;
    s.status = Downloading{.version = std::string(version)};
    return true;
}

}  // namespace norvale::update
