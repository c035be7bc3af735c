// Desktop duplication on X: DAMAGE tells when and where the display's
// rectangle changed, MIT-SHM copies the damaged rows without going through
// the socket, XFixes reports pointer shapes and RandR notifies display changes
// (which end a duplication).
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/damage.h>
#include <xcb/randr.h>
#include <xcb/shm.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <chrono>
#include <cstring>

#include "core/platform/linux/display/cursor.hpp"
#include "core/platform/linux/display/screen_connection.hpp"
#include "core/platform/screen_capture.hpp"

namespace norvale::platform {
namespace {

using x11::reply;
using x11::ScreenConnection;

// Damaged row bands fetched with one request each; past this many, one band
// from the first damaged row to the last costs less than the requests.
constexpr std::size_t kMaxCopiedBands = 16;

struct Extensions {
    std::uint8_t damage_event = 0;
    std::uint8_t xfixes_event = 0;
    std::uint8_t randr_event = 0;
    bool randr = false;
};

// A shared-memory segment attached to this process and to the server.
class ShmSegment {
public:
    static Result<std::unique_ptr<ShmSegment>> create(ScreenConnection& x, std::size_t size) {
        const int id = shmget(IPC_PRIVATE, size, IPC_CREAT | 0600);
        if (id < 0) return fail(Error::from_errno("shmget: {}"));
        void* address = shmat(id, nullptr, 0);
        if (address == reinterpret_cast<void*>(-1)) {
            auto error = Error::from_errno("shmat: {}");
            shmctl(id, IPC_RMID, nullptr);
            return fail(std::move(error));
        }
        const xcb_shm_seg_t seg = xcb_generate_id(x.get());
        xcb_generic_error_t* error = xcb_request_check(x.get(), xcb_shm_attach_checked(x.get(), seg, id, 0));
        // Marked for removal at once: the segment goes away with its last user.
        shmctl(id, IPC_RMID, nullptr);
        if (error != nullptr) {
            std::free(error);
            shmdt(address);
            return fail("MIT-SHM bağlanamadı");
        }
        return std::unique_ptr<ShmSegment>(new ShmSegment(x, seg, static_cast<std::uint8_t*>(address), size));
    }
    ~ShmSegment() {
        xcb_shm_detach(x_.get(), seg_);
        xcb_flush(x_.get());
        shmdt(address_);
    }
    xcb_shm_seg_t id() const { return seg_; }
    const std::uint8_t* data() const { return address_; }
    std::size_t size() const { return size_; }

private:
    ShmSegment(ScreenConnection& x, xcb_shm_seg_t seg, std::uint8_t* address, std::size_t size)
        : x_(x), seg_(seg), address_(address), size_(size) {}
    ScreenConnection& x_;
    xcb_shm_seg_t seg_;
    std::uint8_t* address_;
    std::size_t size_;
};

class XDuplication final : public DesktopDuplication {
public:
    XDuplication(std::shared_ptr<ScreenConnection> x, Extensions ext, DisplayEntry display,
                 std::unique_ptr<ShmSegment> shm, xcb_damage_damage_t damage, xcb_xfixes_region_t damaged_area)
        : x_(std::move(x)),
          ext_(ext),
          display_(std::move(display)),
          shm_(std::move(shm)),
          damage_(damage),
          damaged_area_(damaged_area) {}
    ~XDuplication() override {
        xcb_damage_destroy(x_->get(), damage_);
        xcb_xfixes_destroy_region(x_->get(), damaged_area_);
        xcb_flush(x_->get());
    }

    std::pair<std::uint32_t, std::uint32_t> size() const override {
        return {static_cast<std::uint32_t>(display_.width), static_cast<std::uint32_t>(display_.height)};
    }

    Result<DuplicatedFrame> acquire_next_frame(std::chrono::milliseconds timeout,
                                               std::vector<std::uint8_t>& picture) override {
        DuplicatedFrame frame;
        if (!drain_events() || (!damaged_ && !cursor_changed_ && !lost_ && !wait(timeout))) {
            return fail("X bağlantısı koptu");
        }
        if (lost_) {
            frame.status = DuplicatedFrame::Status::access_lost;
            return frame;
        }
        if (damaged_) {
            damaged_ = false;
            // Moved out before the copy, so a change during the copy wakes the next call.
            xcb_damage_subtract(x_->get(), damage_, XCB_NONE, damaged_area_);
            auto copied = copy_image(picture, frame.changed_rows);
            if (!copied) return fail(copied.error());
            if (!*copied) {
                frame.status = DuplicatedFrame::Status::access_lost;
                return frame;
            }
            frame.new_image = !frame.changed_rows.empty();
        }
        if (cursor_changed_) {
            cursor_changed_ = false;
            if (auto cursor = x11::read_cursor(*x_)) {
                hotspot_ = {cursor->shape.hotspot_x, cursor->shape.hotspot_y};
                frame.shape = std::move(cursor->shape);
            }
        }
        if (auto pointer = query_pointer(); pointer && *pointer != last_pointer_) {
            last_pointer_ = *pointer;
            frame.pointer = *pointer;
        }
        const bool any = frame.new_image || frame.pointer || frame.shape;
        frame.status = any ? DuplicatedFrame::Status::frame : DuplicatedFrame::Status::timeout;
        return frame;
    }

private:
    // Handles queued events; false when the connection broke.
    bool drain_events() {
        while (xcb_generic_event_t* event = xcb_poll_for_event(x_->get())) {
            const std::uint8_t type = event->response_type & 0x7F;
            if (type == ext_.damage_event + XCB_DAMAGE_NOTIFY) {
                // The damage's bounding box since the last subtract: only a
                // box reaching into this display counts.
                const auto& area = reinterpret_cast<const xcb_damage_notify_event_t*>(event)->area;
                damaged_ =
                    damaged_ || (area.x < display_.left + display_.width && area.x + area.width > display_.left &&
                                 area.y < display_.top + display_.height && area.y + area.height > display_.top);
            } else if (type == ext_.xfixes_event + XCB_XFIXES_CURSOR_NOTIFY) {
                cursor_changed_ = true;
            } else if (ext_.randr && (type == ext_.randr_event + XCB_RANDR_SCREEN_CHANGE_NOTIFY ||
                                      type == ext_.randr_event + XCB_RANDR_NOTIFY)) {
                lost_ = true;
            }
            std::free(event);
        }
        return xcb_connection_has_error(x_->get()) == 0;
    }

    // Sleeps until an event arrives or the time-out passes; false when the
    // connection broke.
    bool wait(std::chrono::milliseconds timeout) {
        xcb_flush(x_->get());
        pollfd fd{xcb_get_file_descriptor(x_->get()), POLLIN, 0};
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (!damaged_ && !cursor_changed_ && !lost_) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            const int ready = ::poll(&fd, 1, static_cast<int>(left.count()));
            if (ready < 0 && errno != EINTR) return false;
            if (!drain_events()) return false;
        }
        return true;
    }

    // The display's rows the damage taken out reaches into.
    Result<std::vector<RowSpan>> damaged_rows() {
        xcb_connection_t* c = x_->get();
        auto area = reply(xcb_xfixes_fetch_region_reply(c, xcb_xfixes_fetch_region(c, damaged_area_), nullptr));
        if (!area) return fail("X bağlantısı koptu");
        const xcb_rectangle_t* rects = xcb_xfixes_fetch_region_rectangles(area.get());
        const int count = xcb_xfixes_fetch_region_rectangles_length(area.get());
        std::vector<RowSpan> rows;
        for (int i = 0; i < count; ++i) {
            const xcb_rectangle_t& r = rects[i];
            if (r.x >= display_.left + display_.width || r.x + r.width <= display_.left) continue;
            const std::int32_t top = std::max<std::int32_t>(r.y, display_.top) - display_.top;
            const std::int32_t bottom =
                std::min<std::int32_t>(r.y + r.height, display_.top + display_.height) - display_.top;
            if (bottom > top) rows.push_back({static_cast<std::uint32_t>(top), static_cast<std::uint32_t>(bottom)});
        }
        return merged_row_spans(std::move(rows), kMaxCopiedBands);
    }

    // Copies the display's damaged rows (all of them the first time, or into
    // a picture of another size) and puts those that changed in `changed`;
    // false when the rectangle no longer fits the screen.
    Result<bool> copy_image(std::vector<std::uint8_t>& picture, std::vector<RowSpan>& changed) {
        const auto height = static_cast<std::uint32_t>(display_.height);
        const std::size_t row_bytes = std::size_t(display_.width) * 4;
        const std::size_t bytes = row_bytes * height;
        if (shm_->size() < bytes) return fail("ShmGetImage eksik resim verdi");
        auto damaged = damaged_rows();
        if (!damaged) return fail(damaged.error());
        const bool whole = !copied_once_ || picture.size() != bytes;
        const std::vector<RowSpan> bands = whole ? std::vector<RowSpan>{{0, height}} : std::move(*damaged);
        xcb_connection_t* c = x_->get();
        // Every band's request goes out before the first reply is awaited.
        std::vector<xcb_shm_get_image_cookie_t> requests;
        for (const RowSpan band : bands) {
            requests.push_back(xcb_shm_get_image(
                c, x_->root(), static_cast<std::int16_t>(display_.left),
                static_cast<std::int16_t>(display_.top + static_cast<std::int32_t>(band.begin)),
                static_cast<std::uint16_t>(display_.width), static_cast<std::uint16_t>(band.end - band.begin), ~0u,
                XCB_IMAGE_FORMAT_Z_PIXMAP, shm_->id(), static_cast<std::uint32_t>(band.begin * row_bytes)));
        }
        bool outside = false, failed = false, short_image = false;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            xcb_generic_error_t* error = nullptr;
            auto image = reply(xcb_shm_get_image_reply(c, requests[i], &error));
            if (error != nullptr) {
                outside = outside || error->error_code == XCB_MATCH;
                failed = true;
                std::free(error);
            } else if (!image || image->size < (bands[i].end - bands[i].begin) * row_bytes) {
                short_image = true;
            }
        }
        if (outside) return false;  // the screen shrank under the rectangle
        if (failed) return fail("ShmGetImage başarısız");
        if (short_image) return fail("ShmGetImage eksik resim verdi");
        const std::span<const std::uint8_t> screen(shm_->data(), bytes);
        if (whole) {
            picture.assign(screen.begin(), screen.end());
            changed = {{0, height}};
        } else {
            for (const RowSpan band : bands) copy_changed_rows(screen, picture, row_bytes, band, changed);
        }
        copied_once_ = true;
        return true;
    }

    std::optional<PointerPosition> query_pointer() {
        auto pointer = reply(xcb_query_pointer_reply(x_->get(), xcb_query_pointer(x_->get(), x_->root()), nullptr));
        if (!pointer) return std::nullopt;
        const std::int32_t px = pointer->root_x - display_.left;
        const std::int32_t py = pointer->root_y - display_.top;
        const bool inside = pointer->same_screen && px >= 0 && py >= 0 && px < display_.width && py < display_.height;
        return PointerPosition{px - hotspot_.first, py - hotspot_.second, inside};
    }

    std::shared_ptr<ScreenConnection> x_;
    Extensions ext_;
    DisplayEntry display_;
    std::unique_ptr<ShmSegment> shm_;
    xcb_damage_damage_t damage_;
    xcb_xfixes_region_t damaged_area_;  // where the damage taken out for a copy lay
    bool damaged_ = true;               // the first call hands over the current image
    bool copied_once_ = false;
    bool cursor_changed_ = true;  // and the current pointer shape
    bool lost_ = false;
    std::pair<std::int32_t, std::int32_t> hotspot_{0, 0};
    PointerPosition last_pointer_;
};

class XDuplicationDevice final : public DuplicationDevice {
public:
    XDuplicationDevice(std::shared_ptr<ScreenConnection> x, Extensions ext) : x_(std::move(x)), ext_(ext) {}

    Result<std::unique_ptr<DesktopDuplication>> duplicate_output(const MonitorInfo& monitor) override {
        const auto displays = x11::active_displays(*x_);
        const DisplayEntry* chosen = nullptr;
        for (const DisplayEntry& d : displays) {
            if (d.left == monitor.left && d.top == monitor.top) {
                chosen = &d;
                break;
            }
        }
        if (chosen == nullptr && !displays.empty()) chosen = &displays.front();
        if (chosen == nullptr) return fail("Ekran bulunamadı");
        auto shm = ShmSegment::create(*x_, std::size_t(chosen->width) * std::size_t(chosen->height) * 4);
        if (!shm) return fail(shm.error().wrap("DuplicateOutput başarısız"));
        xcb_connection_t* c = x_->get();
        const xcb_damage_damage_t damage = xcb_generate_id(c);
        xcb_damage_create(c, damage, x_->root(), XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
        const xcb_xfixes_region_t damaged_area = xcb_generate_id(c);
        xcb_xfixes_create_region(c, damaged_area, 0, nullptr);
        xcb_xfixes_select_cursor_input(c, x_->root(), XCB_XFIXES_CURSOR_NOTIFY_MASK_DISPLAY_CURSOR);
        if (ext_.randr) {
            xcb_randr_select_input(c, x_->root(),
                                   XCB_RANDR_NOTIFY_MASK_SCREEN_CHANGE | XCB_RANDR_NOTIFY_MASK_CRTC_CHANGE);
        }
        xcb_flush(c);
        return std::unique_ptr<DesktopDuplication>(
            std::make_unique<XDuplication>(x_, ext_, *chosen, std::move(*shm), damage, damaged_area));
    }

private:
    std::shared_ptr<ScreenConnection> x_;
    Extensions ext_;
};

}  // namespace

Result<std::unique_ptr<DuplicationDevice>> create_duplication_device() {
    auto x = ScreenConnection::open();
    if (!x) return fail(x.error());
    xcb_connection_t* c = (*x)->get();
    auto shm = reply(xcb_shm_query_version_reply(c, xcb_shm_query_version(c), nullptr));
    if (!shm) return fail("MIT-SHM kullanılamıyor");
    auto damage = reply(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    if (!damage) return fail("DAMAGE uzantısı yok");
    if (!x11::init_xfixes(**x)) return fail("XFIXES uzantısı yok");
    if (!x11::root_is_bgrx(**x)) return fail("ekranın piksel biçimi desteklenmiyor");
    Extensions ext;
    ext.damage_event = xcb_get_extension_data(c, &xcb_damage_id)->first_event;
    ext.xfixes_event = xcb_get_extension_data(c, &xcb_xfixes_id)->first_event;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(c, &xcb_randr_id);
    ext.randr = randr != nullptr && randr->present;
    if (ext.randr) ext.randr_event = randr->first_event;
    return std::unique_ptr<DuplicationDevice>(std::make_unique<XDuplicationDevice>(std::move(*x), ext));
}

}  // namespace norvale::platform
