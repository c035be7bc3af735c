#include "app/kurulum/beside.hpp"

#include <system_error>

namespace norvale::kurulum {
namespace {

std::optional<std::filesystem::path> read_executable_link() {
    std::error_code failed;
    auto path = std::filesystem::read_symlink("/proc/self/exe", failed);
    if (failed) return std::nullopt;
    return path;
}

std::filesystem::path with_extension(std::filesystem::path executable, const char* extension) {
    return executable.replace_extension(extension);
}

}  // namespace

std::optional<std::filesystem::path> running_executable() {
    static const auto path = read_executable_link();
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
