// The main process's side of the overlay: the record of what the overlay is to
// show, and `overlay_sync`, which starts the overlay (this executable with
// "--dosya-uyari") when there is something to show, writes it a state line per
// change at most every 120 ms, and closes its input when nothing is left. One
// task owns the record and is its only caller; nothing here locks.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>

#include "app/overlay/items.hpp"
#include "core/platform/child_process.hpp"

namespace norvale::overlay {

using Clock = std::chrono::steady_clock;

inline constexpr std::chrono::milliseconds min_write_interval{120};
// A copy that has not reported for this long is taken off the overlay.
inline constexpr std::chrono::seconds copy_expiry{10};

struct Copy {
    Item item;
    Clock::time_point changed;
};

struct OverlayWriter {
    // What the caller keeps up to date; `overlay_sync` only reads these.
    std::map<std::uint64_t, Copy> copies;  // by the host side's copy key
    bool ses = false;
    bool mikrofon = false;

    // Where the time and the executable come from; tests put their own.
    std::function<Clock::time_point()> now = Clock::now;
    std::function<std::optional<std::filesystem::path>()> executable = platform::own_executable;

    // Owned by `overlay_sync`.
    std::optional<platform::PipedChild> child;
    std::optional<Clock::time_point> last_write;

    OverlayWriter() = default;
    OverlayWriter(const OverlayWriter&) = delete;
    OverlayWriter& operator=(const OverlayWriter&) = delete;
    // Closes the overlay's input; the overlay then ends by itself.
    ~OverlayWriter();
};

// Brings the overlay in line with the record. `force` writes at once; an
// unforced change within 120 ms of the last write stays in the record and
// goes out with the next call that writes. Failures stay inside: no
// executable or a failed start means no overlay this time (the start is
// logged), a failed write forgets the overlay so the next call starts another.
void overlay_sync(OverlayWriter& writer, bool force);

// The three calls of the task that owns the writer.
// A copy's progress: a finished copy (done reached total, no current file)
// leaves the overlay, any other is shown as reported.
void report_copy(OverlayWriter& writer, std::uint64_t key, Item item);
// Once a second: copies silent for 10 whole seconds leave; the overlay
// follows at once when any did.
void expire_copies(OverlayWriter& writer);
// Whether any session carries this computer's sound or its microphone.
void report_audio(OverlayWriter& writer, bool ses, bool mikrofon);

}  // namespace norvale::overlay
