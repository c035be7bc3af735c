#include "core/config/data_dir.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <system_error>

#include "base/files.hpp"
#include "base/log.hpp"
#include "base/text.hpp"

namespace norvale::config {
namespace {

namespace fs = std::filesystem;

std::optional<std::string> env_text(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return std::string(value);
}

// A known folder: the XDG variable when it holds an absolute path, else the
// given folder below $HOME; nothing when neither can be named.
std::optional<fs::path> known_folder(const char* xdg_variable, const fs::path& below_home) {
    if (auto xdg = env_text(xdg_variable); xdg && fs::path(*xdg).is_absolute()) return fs::path(*xdg);
    if (auto home = env_text("HOME"); home && fs::path(*home).is_absolute()) return fs::path(*home) / below_home;
    return std::nullopt;
}

bool has_file_info(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Copies the regular files of the older installation's folder; every failure
// is silent, and the log line is written once the listing was read.
void copy_older_installation(const fs::path& older, const fs::path& dir) {
    if (!files::create_private_dirs(dir)) return;
    std::error_code ec;
    fs::directory_iterator it(older, ec);
    if (ec) return;
    for (const auto& entry : it) {
        std::error_code type_error;
        if (entry.symlink_status(type_error).type() != fs::file_type::regular) continue;
        const auto content = files::read_file(entry.path());
        if (!content || !content->has_value()) continue;
        (void)files::write_file_atomic(dir / entry.path().filename(), **content);
    }
    log::info("norvale_core::config",
              "eski Quendal yapılandırması " + older.string() + " → " + dir.string() + " taşındı");
}

}  // namespace

fs::path data_dir() {
    if (auto home = env_text("NORVALE_HOME")) return fs::path(*home);
    if (auto home = env_text("QUENDAL_HOME")) return fs::path(*home);
    const auto roaming = known_folder("XDG_CONFIG_HOME", ".config");
    const auto local = known_folder("XDG_DATA_HOME", fs::path(".local") / "share");
    if (!roaming || !local) return fs::path(".norvale");
    fs::path dir = *roaming / "Norvale" / "Norvale" / "config";
    const fs::path older = *roaming / "Quendal" / "Quendal" / "config";
    if (!has_file_info(dir / "config.json") && older != dir && has_file_info(older / "config.json")) {
        copy_older_installation(older, dir);
    }
    return dir;
}

}  // namespace norvale::config
