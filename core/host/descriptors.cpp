#include "core/host/descriptors.hpp"

#include <sys/resource.h>

#include <filesystem>
#include <system_error>

namespace norvale::host {
namespace {

std::optional<rlimit> descriptor_limit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return std::nullopt;
    return limit;
}

}  // namespace

std::optional<std::size_t> free_descriptors() {
    const auto limit = descriptor_limit();
    if (!limit || limit->rlim_cur == RLIM_INFINITY) return std::nullopt;
    // The listing's own descriptor is counted too: one more to spare later.
    std::size_t open = 0;
    std::error_code error;
    for (std::filesystem::directory_iterator entry("/proc/self/fd", error), end; !error && entry != end;
         entry.increment(error)) {
        ++open;
    }
    if (error) return std::nullopt;
    const auto soft = static_cast<std::size_t>(limit->rlim_cur);
    return soft > open ? soft - open : 0;
}

bool descriptors_to_spare() {
    const auto free = free_descriptors();
    return !free || *free > descriptor_reserve;
}

void raise_descriptor_limit() {
    const auto limit = descriptor_limit();
    if (!limit || limit->rlim_cur == limit->rlim_max) return;
    const rlimit raised{limit->rlim_max, limit->rlim_max};
    (void)::setrlimit(RLIMIT_NOFILE, &raised);
}

}  // namespace norvale::host
