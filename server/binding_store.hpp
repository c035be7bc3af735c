// The bindings of a running server with their files: a new device's binding
// is in the journal and flushed to disk before its claim succeeds, so that
// no answer "Registered" is lost to a crash; the uses are journaled by the
// sweep; once a day the long-unused bindings are dropped; and the journal is
// folded into devices.json when it has grown long. Thread-safe. The calls
// that may touch the disk block, and belong on the blocking pool.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"
#include "server/binding_files.hpp"
#include "server/bindings.hpp"
#include "server/limits.hpp"

namespace norvale::server {

// The refusal of a new binding that could not be made durable.
inline constexpr std::string_view not_stored_text = "cihaz kimliği saklanamadı; yeniden deneyin";

class BindingStore {
public:
    struct Options {
        Limits limits;
        // The journal is folded into devices.json once it holds this many
        // records, or a quarter as many as there are bindings if that is more.
        std::size_t fold_after = 4096;
        // After a failed fold the next waits this long.
        Clock::duration fold_retry = std::chrono::minutes(1);
    };

    // Reads the bindings of `dir` (see load_bindings). Errors: those of
    // load_bindings.
    static Result<std::unique_ptr<BindingStore>> open(const std::filesystem::path& dir, const Options& options,
                                                      Day today);
    // Logs how many were read and what was left out, once the server has
    // said where it listens.
    void log_loaded() const;

    // A registering device's claim to `device_id` with the key `secret`
    // (see BindingBook::claim). A new binding is stored first; when that
    // fails the claim fails with not_stored_text. Blocks on the disk.
    Result<void> claim(std::string_view device_id, std::string_view secret, const boost::asio::ip::address& source,
                       Clock::time_point now, Day today);
    // A registration under a claimed ID went online, or ended `today`.
    void hold(std::string_view device_id);
    void release(std::string_view device_id, Day today);

    // Journals the uses noted, drops the long-unused bindings when the day
    // has changed, and folds the journal into devices.json when it has grown
    // long, bindings were dropped or a save failed. Blocks on the disk.
    void maintain(Clock::time_point now, Day today);

    std::optional<Binding> find(DeviceNumber id) const;
    std::size_t size() const;

private:
    BindingStore(std::filesystem::path dir, const Options& options, const LoadedBindings& loaded, BindingBook book);
    bool fold_due(Clock::time_point now) const;
    void fold(Clock::time_point now);

    const std::filesystem::path dir_;
    const Options options_;
    const LoadedBindings loaded_;
    // The files, and what only the maintenance changes; taken before
    // book_mutex_ when both are held.
    std::mutex files_mutex_;
    Journal journal_;
    std::size_t dropped_since_fold_ = 0;
    std::optional<Day> expired_on_;
    std::optional<Clock::time_point> fold_failed_at_;
    mutable std::mutex book_mutex_;
    BindingBook book_;
};

}  // namespace norvale::server
