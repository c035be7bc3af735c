// JSON record files that several processes change: read whole, changed and
// written back under a cross-process lock kept beside the file.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

#include "base/error.hpp"
#include "base/files.hpp"
#include "base/json.hpp"
#include "core/config/helpers.hpp"

namespace norvale::config {

// The record stored in `path`: a default record when the file is missing,
// nothing when it exists but cannot be read or understood.
template <class R>
std::optional<R> read_record_file(const std::filesystem::path& path) {
    const auto content = files::read_file(path);
    if (!content) return std::nullopt;
    if (!content->has_value()) return R{};
    auto record = json::read<R>(**content);
    if (!record) return std::nullopt;
    return std::move(*record);
}

// Reads the record, lets `change` change it and writes it back whole, all
// under the file's lock, so changes of several processes never undo each
// other. A file that cannot be used is kept aside first and `change` starts
// from a default record.
template <class R, class Change>
Result<void> change_record_file(const std::filesystem::path& path, Change&& change) {
    auto lock = files::FileLock::acquire(lock_file_of(path));
    if (!lock) return std::unexpected(std::move(lock.error()));
    auto record = read_record_file<R>(path);
    if (!record) {
        if (auto aside = keep_damaged_aside(path); !aside) return aside;
        record.emplace();
    }
    std::forward<Change>(change)(*record);
    return files::write_file_atomic(path, json::write(*record));
}

}  // namespace norvale::config
