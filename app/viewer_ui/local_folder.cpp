#include "app/viewer_ui/local_folder.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <system_error>

#include "app/viewer_ui/file_rules.hpp"
#include "base/text.hpp"
#include "core/dil/dil.hpp"

namespace norvale::viewer_ui {

namespace {

namespace fs = std::filesystem;

std::string failure(std::string_view template_text, const std::error_code& error) {
    return dil::bicimle(dil::cevir(template_text), {error.message()});
}

// lstat, so that a link is an entry of its own and never the folder it
// points to.
std::optional<LocalEntry> read_entry(const fs::path& path) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
    LocalEntry entry;
    entry.name = text::decode_lossy(path.filename().native());
    entry.folded = folded_name(entry.name);
    entry.path = path;
    entry.is_dir = S_ISDIR(info.st_mode);
    entry.size = entry.is_dir ? 0 : static_cast<std::uint64_t>(info.st_size);
    entry.modified = info.st_mtim.tv_sec > 0 ? static_cast<std::uint64_t>(info.st_mtim.tv_sec) : 0;
    return entry;
}

}  // namespace

void load_folder(DosyalarUi& files) {
    files.local_entries.clear();
    files.local_selection.clear();
    files.local_error.reset();
    std::error_code error;
    if (!fs::is_directory(files.local_folder, error)) {
        fs::create_directories(files.local_folder, error);
        if (error) {
            files.local_error = failure("Klasör açılamadı: {}", error);
            return;
        }
    }
    fs::directory_iterator walk(files.local_folder, error);
    if (error) {
        files.local_error = failure("Klasör okunamadı: {}", error);
        return;
    }
    for (; !error && walk != fs::directory_iterator(); walk.increment(error)) {
        if (is_partial_name(walk->path().filename().native())) continue;
        if (auto entry = read_entry(walk->path())) files.local_entries.push_back(std::move(*entry));
    }
}

}  // namespace norvale::viewer_ui
