// What the screen capturers need of the system: a desktop duplication that
// wakes on changes and copies new images, and a plain screen copy for the
// fall-back. Pictures are BGRA, 4 bytes per pixel, rows without padding.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "base/error.hpp"
#include "core/platform/display.hpp"

namespace norvale::platform {

// Where the pointer is: the top-left corner of its shape relative to the
// duplicated display (the hotspot already subtracted), and whether it shows.
struct PointerPosition {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool visible = false;
    bool operator==(const PointerPosition&) const = default;
};

enum class PointerShapeType : std::uint32_t { monochrome = 1, color = 2, masked_color = 4 };

// The pointer image: a monochrome shape holds an AND mask over an XOR mask
// (1 bit per pixel, height counts both); colour shapes hold BGRA pixels whose
// fourth byte is the alpha (colour) or the XOR mask flag (masked colour).
struct PointerShape {
    PointerShapeType type = PointerShapeType::color;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t pitch = 0;  // bytes per row
    std::int32_t hotspot_x = 0;
    std::int32_t hotspot_y = 0;
    std::vector<std::uint8_t> bytes;
};

// Rows `[begin, end)` of a picture.
struct RowSpan {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;
    bool operator==(const RowSpan&) const = default;
};

// `spans` sorted, with overlapping and touching ones joined; more than
// `max_spans` after that become the one span from the first row to the last.
std::vector<RowSpan> merged_row_spans(std::vector<RowSpan> spans, std::size_t max_spans);

// Copies the rows of `rows` (each `row_bytes` long, rows without padding)
// from `from` into `to`, and appends to `changed` the runs of those rows that
// differed, joined to its last span where they touch. Both pictures must hold
// the rows.
void copy_changed_rows(std::span<const std::uint8_t> from, std::span<std::uint8_t> to, std::size_t row_bytes,
                       RowSpan rows, std::vector<RowSpan>& changed);

// One wake-up of a duplication.
struct DuplicatedFrame {
    enum class Status {
        frame,        // something changed (see the fields below)
        timeout,      // nothing changed within the time-out
        access_lost,  // the duplication is no longer valid (the display changed); duplicate again
    };
    Status status = Status::timeout;
    bool new_image = false;  // the picture now holds the newest image
    // With a new image: the rows of the picture that differ from what it held
    // before, in order and apart; all of them for the first image.
    std::vector<RowSpan> changed_rows;
    std::optional<PointerPosition> pointer;  // the pointer moved, appeared or vanished
    std::optional<PointerShape> shape;       // the pointer took a new shape
};

class DesktopDuplication {
public:
    virtual ~DesktopDuplication() = default;

    // The size of the duplicated display when the duplication was made.
    virtual std::pair<std::uint32_t, std::uint32_t> size() const = 0;

    // Waits at most `timeout` for a change. A new image is written into
    // `picture`, resized to width × height × 4 of `size()`: whole the first
    // time (and whenever `picture` has another size), after that only its
    // changed rows, so `picture` must be the vector the call before filled.
    // The copy never reads beyond what the system handed over.
    virtual Result<DuplicatedFrame> acquire_next_frame(std::chrono::milliseconds timeout,
                                                       std::vector<std::uint8_t>& picture) = 0;
};

// The graphics connection that duplications are made on.
class DuplicationDevice {
public:
    virtual ~DuplicationDevice() = default;

    // Duplicates the output whose origin equals the monitor's, else the
    // first output; "Ekran bulunamadı" when there is none.
    virtual Result<std::unique_ptr<DesktopDuplication>> duplicate_output(const MonitorInfo& monitor) = 0;
};

// Fails when the system offers no duplication (on X: no server, or no
// shared-memory images).
Result<std::unique_ptr<DuplicationDevice>> create_duplication_device();

// A plain copy of one rectangle of the virtual desktop.
class ScreenCopier {
public:
    virtual ~ScreenCopier() = default;

    // Copies the rectangle into `bits` (width × height × 4 bytes). Parts of
    // the rectangle outside the current screen come out black.
    virtual Result<void> copy(std::span<std::uint8_t> bits) = 0;

    // Draws the pointer as the screen shows it into `bits`; failures leave
    // the picture without the pointer.
    virtual void draw_pointer(std::span<std::uint8_t> bits) = 0;
};

// "ekran DC alınamadı" when the screen cannot be opened.
Result<std::unique_ptr<ScreenCopier>> open_screen_copier(std::int32_t left, std::int32_t top, std::int32_t width,
                                                         std::int32_t height);

}  // namespace norvale::platform
