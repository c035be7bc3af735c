// A process-wide record that is set once and read from any thread: the
// library's start record and the crash handler's settings.
#pragma once

#include <mutex>
#include <optional>
#include <utility>

namespace qel_cizici {

template <class T>
class SetOnce {
public:
    // Whether this call set it; later calls change nothing.
    bool set(T value) {
        std::lock_guard lock(mutex_);
        if (value_) return false;
        value_ = std::move(value);
        return true;
    }
    std::optional<T> get() const {
        std::lock_guard lock(mutex_);
        return value_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<T> value_;
};

}  // namespace qel_cizici
