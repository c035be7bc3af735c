#include "core/platform/linux/system/runtime_dir.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace norvale::platform {

std::optional<std::filesystem::path> private_runtime_dir() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || *runtime != '/') return std::nullopt;
    struct stat st {};
    if (::lstat(runtime, &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid() || (st.st_mode & 077) != 0) {
        return std::nullopt;
    }
    return std::filesystem::path(runtime);
}

}  // namespace norvale::platform
