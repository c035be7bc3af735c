// The bindings' two files in the data directory. devices.json holds the
// whole set, {"devices": [{"id", "key_sha256", "last_used"}, ...]}: the
// form of every earlier release (which had no "last_used") still reads, and
// those releases skip the new key. devices.journal holds the bindings made
// or used since devices.json was last written, one such record a line,
// each append flushed to disk; the journal is folded into devices.json now
// and then and emptied.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>

#include "base/error.hpp"
#include "base/unique_fd.hpp"
#include "server/bindings.hpp"

namespace norvale::server {

inline constexpr std::string_view bindings_file = "devices.json";
inline constexpr std::string_view journal_file = "devices.journal";

struct LoadedBindings {
    std::size_t journal_records = 0;  // whole records read from the journal
    std::uint64_t journal_bytes = 0;  // their length
    std::uint64_t torn_bytes = 0;     // what followed them: a record a crash cut short
    // IDs an earlier release accepted that are not in the one form a
    // registration may use now ("0812538896"): left out.
    std::size_t unusable_ids = 0;
};

// Reads devices.json, then the journal, into `book`; a record of an earlier
// release, without a last use, counts as used `today`. Neither file is
// needed. Errors: a file that cannot be read, or a devices.json that cannot
// be understood, naming the file; the server does not start then rather
// than lose whom each ID belongs to.
Result<LoadedBindings> load_bindings(const std::filesystem::path& dir, Day today, BindingBook& book);

// Replaces devices.json whole (mode 0600) with `bindings`, one a line.
Result<void> save_bindings(const std::filesystem::path& dir, std::span<const Binding> bindings);

// The journal, open for appending. Not thread-safe.
class Journal {
public:
    // The journal of `dir` as `loaded` found it; it is opened with the
    // first append, and whatever followed its last whole record is cut off
    // then.
    Journal(std::filesystem::path dir, const LoadedBindings& loaded);

    // Appends `records` and flushes them to disk. When that fails none of
    // them counts: the next append writes over their place.
    Result<void> append(std::span<const Binding> records);
    // Empties the journal, once devices.json holds all it had.
    Result<void> clear();
    std::size_t records() const { return records_; }

private:
    Result<void> open_once();

    std::filesystem::path dir_;
    UniqueFd fd_;
    std::uint64_t size_;  // the bytes of whole records
    std::size_t records_;
};

}  // namespace norvale::server
