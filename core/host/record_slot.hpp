// The slot that holds a host session's record while the session runs.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

#include "core/gunluk/gunluk.hpp"

namespace norvale::host {

// The session's record from the moment it is set up until its driver takes
// it out to complete and store it.
class SessionRecordSlot {
public:
    // Replaces whatever the slot held.
    void put(gunluk::Kayit record) {
        std::lock_guard lock(mutex_);
        record_ = std::move(record);
    }
    // The record, leaving the slot empty.
    std::optional<gunluk::Kayit> take() {
        std::lock_guard lock(mutex_);
        return std::exchange(record_, std::nullopt);
    }

private:
    std::mutex mutex_;
    std::optional<gunluk::Kayit> record_;
};

}  // namespace norvale::host
