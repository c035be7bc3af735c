#include "core/platform/linux/display/mode_record.hpp"

#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <fmt/format.h>
#include <iterator>

#include "base/files.hpp"

namespace norvale::platform::x11 {
namespace {

constexpr std::string_view file_prefix = "norvale-ekran-kipi-";
constexpr std::string_view file_suffix = ".json";

struct ModeFile {
    std::vector<SavedMode> modes;
    static auto json_fields() { return std::tuple{json::field("modes", &ModeFile::modes)}; }
};

Result<void> write_modes(const std::filesystem::path& file, const std::vector<SavedMode>& modes) {
    if (modes.empty()) {
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return {};
    }
    return files::write_file_atomic(file, json::write(ModeFile{modes}));
}

// The pid in a record file's name, or nothing for another file.
std::optional<pid_t> owner_of(const std::filesystem::path& file) {
    const std::string name = file.filename().string();
    if (!name.starts_with(file_prefix) || !name.ends_with(file_suffix)) return std::nullopt;
    const std::string digits = name.substr(file_prefix.size(), name.size() - file_prefix.size() - file_suffix.size());
    if (digits.empty() || digits.size() > 9 ||
        !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    return static_cast<pid_t>(std::stol(digits));
}

bool has_ended(pid_t pid) { return ::kill(pid, 0) != 0 && errno == ESRCH; }

}  // namespace

ModeRecord::ModeRecord(std::optional<std::filesystem::path> folder, pid_t pid) {
    if (folder) file_ = *folder / fmt::format("{}{}{}", file_prefix, pid, file_suffix);
}

Result<void> ModeRecord::remember(const SavedMode& mode) {
    const bool known = std::ranges::any_of(
        modes_, [&](const SavedMode& m) { return m.display == mode.display && m.output == mode.output; });
    if (known) return {};
    modes_.push_back(mode);
    if (auto saved = save(); !saved) {
        modes_.pop_back();
        return saved;
    }
    return {};
}

std::optional<SavedMode> ModeRecord::take(std::string_view display, std::string_view output) {
    const auto found =
        std::ranges::find_if(modes_, [&](const SavedMode& m) { return m.display == display && m.output == output; });
    if (found == modes_.end()) return std::nullopt;
    SavedMode mode = *found;
    modes_.erase(found);
    // A stale entry would only put back the mode this process restores now.
    (void)save();
    return mode;
}

std::vector<SavedMode> ModeRecord::take_all() {
    std::vector<SavedMode> all = std::move(modes_);
    modes_.clear();
    (void)save();
    return all;
}

Result<void> ModeRecord::save() const {
    if (!file_) return {};
    return write_modes(*file_, modes_);
}

std::vector<SavedMode> take_leftover_modes(const std::filesystem::path& folder, std::string_view display) {
    std::vector<SavedMode> leftover;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const auto owner = owner_of(entry.path());
        if (!owner || !has_ended(*owner)) continue;
        const auto text = files::read_file(entry.path());
        auto record = text && *text ? json::read<ModeFile>(**text) : Result<ModeFile>(ModeFile{});
        if (!record) {
            // Nothing in it can be trusted to be put back.
            std::filesystem::remove(entry.path(), error);
            continue;
        }
        auto& modes = record->modes;
        const auto mine =
            std::ranges::stable_partition(modes, [&](const SavedMode& m) { return m.display != display; });
        std::ranges::move(mine, std::back_inserter(leftover));
        modes.erase(mine.begin(), mine.end());
        (void)write_modes(entry.path(), modes);
    }
    return leftover;
}

}  // namespace norvale::platform::x11
