#include "app/kurulum/beside.hpp"

#include "core/platform/child_process.hpp"

namespace norvale::kurulum {
namespace {

std::filesystem::path with_extension(std::filesystem::path executable, const char* extension) {
    return executable.replace_extension(extension);
}

}  // namespace

std::optional<std::filesystem::path> running_executable() {
    static const auto path = platform::own_executable();
    return path;
}

std::filesystem::path update_file(const std::filesystem::path& executable) {
    return with_extension(executable, "exe.yeni");
}

std::filesystem::path previous_file(const std::filesystem::path& executable) {
    return with_extension(executable, "exe.eski");
}

void remove_update_leftovers(const std::filesystem::path& executable) {
    std::error_code ignored;
    std::filesystem::remove(previous_file(executable), ignored);
    std::filesystem::remove(update_file(executable), ignored);
}

}  // namespace norvale::kurulum
