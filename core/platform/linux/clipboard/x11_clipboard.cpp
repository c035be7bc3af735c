// The clipboard on X11: the CLIPBOARD selection, on a connection and an
// unmapped window of our own. Reading converts the selection into a property
// of that window; writing makes the window the selection's owner, which then
// answers other applications' SelectionRequest events until another owner
// takes over. Data larger than one request goes in INCR chunks both ways.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <limits>
#include <optional>
#include <string_view>
#include <system_error>
#include <utility>

#include "base/text.hpp"
#include "base/unique_fd.hpp"
#include "core/platform/clipboard.hpp"
#include "core/platform/linux/clipboard/uri_list.hpp"
#include "core/platform/linux/display/screen_connection.hpp"

namespace norvale::platform {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using x11::reply;
using Event = x11::Reply<xcb_generic_event_t>;
using Data = std::shared_ptr<const std::string>;

// A file list is refused beyond this size, which no real list reaches, so
// another application cannot make us hold without bound.
constexpr std::size_t file_list_limit = 64 * 1024 * 1024;
// How long another application may take for each answer or INCR chunk.
constexpr auto answer_time = 2s;
// An INCR transfer to a requestor that stopped taking chunks is dropped.
constexpr auto stalled_transfer = 10s;
// Data above this size goes in INCR chunks of this size (or less, when the
// server's requests are smaller).
constexpr std::size_t largest_chunk = 256 * 1024;

struct Atoms {
    xcb_atom_t clipboard = XCB_NONE;
    xcb_atom_t targets = XCB_NONE;
    xcb_atom_t timestamp = XCB_NONE;
    xcb_atom_t incr = XCB_NONE;
    xcb_atom_t utf8 = XCB_NONE;
    xcb_atom_t uri_list = XCB_NONE;
    xcb_atom_t gnome_files = XCB_NONE;
    xcb_atom_t incoming = XCB_NONE;  // our window's property that conversions land in
    xcb_atom_t stamp = XCB_NONE;     // our window's property touched to learn the server time
};

Result<Atoms> intern_atoms(xcb_connection_t* c) {
    static constexpr std::array<std::string_view, 9> names = {"CLIPBOARD",
                                                              "TARGETS",
                                                              "TIMESTAMP",
                                                              "INCR",
                                                              "UTF8_STRING",
                                                              "text/uri-list",
                                                              "x-special/gnome-copied-files",
                                                              "NORVALE_CLIPBOARD",
                                                              "NORVALE_TIMESTAMP"};
    std::array<xcb_intern_atom_cookie_t, names.size()> cookies{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        cookies[i] = xcb_intern_atom(c, 0, static_cast<std::uint16_t>(names[i].size()), names[i].data());
    }
    std::array<xcb_atom_t, names.size()> atoms{};
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto answer = reply(xcb_intern_atom_reply(c, cookies[i], nullptr));
        if (!answer) return fail("X atomu alınamadı");
        atoms[i] = answer->atom;
    }
    return Atoms{atoms[0], atoms[1], atoms[2], atoms[3], atoms[4], atoms[5], atoms[6], atoms[7], atoms[8]};
}

// What we own the clipboard with: the values a read gives back while we own
// it, and the data of each format we offer.
struct Offer {
    Data text;
    std::vector<std::string> files;
    std::vector<std::pair<xcb_atom_t, Data>> formats;
    xcb_timestamp_t since = XCB_CURRENT_TIME;
};

// An INCR transfer to another application: the next chunk goes when the
// requestor has deleted the last one.
struct Outgoing {
    xcb_window_t requestor = XCB_NONE;
    xcb_atom_t property = XCB_NONE;
    xcb_atom_t type = XCB_NONE;
    Data data;
    std::size_t sent = 0;
    Clock::time_point last_step;
};

// One end of the socket pair that wakes `wait`; the other end sees the end
// of the stream once this is gone. A socket rather than a pipe, so a wake-up
// racing the watcher's end raises no SIGPIPE.
class WakeSocket final : public ClipboardWake {
public:
    explicit WakeSocket(UniqueFd end) : end_(std::move(end)) {}
    void wake() override {
        const char byte = 1;
        // A full buffer already holds a wake-up.
        (void)::send(end_.get(), &byte, 1, MSG_DONTWAIT | MSG_NOSIGNAL);
    }

private:
    UniqueFd end_;
};

std::string cut_to(std::string bytes, std::size_t limit) {
    if (bytes.size() > limit + 1) bytes.resize(limit + 1);
    return bytes;
}

std::optional<std::string> full_path(const std::string& path) {
    std::error_code error;
    std::filesystem::path full = std::filesystem::absolute(path, error).lexically_normal();
    if (error || !std::filesystem::exists(std::filesystem::symlink_status(full, error))) return std::nullopt;
    if (!full.has_filename() && full != full.root_path()) full = full.parent_path();
    return full.string();
}

class XClipboard final : public PlatformClipboard {
public:
    XClipboard(std::shared_ptr<x11::ScreenConnection> x, Atoms atoms, xcb_window_t window, std::uint8_t xfixes_event)
        : x_(std::move(x)),
          c_(x_->get()),
          atoms_(atoms),
          window_(window),
          xfixes_event_(xfixes_event),
          chunk_(std::min<std::size_t>(largest_chunk, std::size_t{xcb_get_maximum_request_length(c_)} * 4 - 64)) {}

    Result<std::string> read_text(std::size_t limit) override {
        if (offer_) {
            if (!offer_->text) return fail("panoda metin yok");
            return cut_to(*offer_->text, limit);
        }
        auto targets = offered_targets();
        if (!targets) return std::unexpected(targets.error());
        if (!contains(*targets, atoms_.utf8)) return fail("panoda metin yok");
        auto text = convert(atoms_.utf8, limit);
        if (!text) return text;
        // An owner that wrote other bytes than UTF-8 is read as far as it can be.
        return cut_to(text::decode_lossy(*text), limit);
    }

    Result<std::vector<std::string>> read_files() override {
        if (offer_) {
            if (offer_->files.empty()) return fail("panoda dosya yok");
            return offer_->files;
        }
        auto targets = offered_targets();
        if (!targets) return std::unexpected(targets.error());
        const bool uri_list = contains(*targets, atoms_.uri_list);
        if (!uri_list && !contains(*targets, atoms_.gnome_files)) return fail("panoda dosya yok");
        auto text = convert(uri_list ? atoms_.uri_list : atoms_.gnome_files, file_list_limit);
        if (!text) return std::unexpected(text.error());
        if (text->size() > file_list_limit) return fail("panodaki dosya listesi çok uzun");
        return uri_list ? x11::paths_of_uri_list(*text) : x11::paths_of_gnome_copied_files(*text);
    }

    Result<void> write_text(std::string text) override {
        auto data = std::make_shared<const std::string>(std::move(text));
        return own(Offer{.text = data, .files = {}, .formats = {{atoms_.utf8, data}}, .since = XCB_CURRENT_TIME});
    }

    Result<void> write_files(const std::vector<std::string>& paths) override {
        std::vector<std::string> files;
        for (const std::string& path : paths) {
            if (std::optional<std::string> full = full_path(path)) files.push_back(std::move(*full));
        }
        if (files.empty()) return fail("panoya yazılacak dosya yok");
        auto uri_list = std::make_shared<const std::string>(x11::uri_list(files));
        auto gnome_files = std::make_shared<const std::string>(x11::gnome_copied_files(files));
        return own(
            Offer{.text = nullptr,
                  .files = std::move(files),
                  .formats = {{atoms_.uri_list, std::move(uri_list)}, {atoms_.gnome_files, std::move(gnome_files)}},
                  .since = XCB_CURRENT_TIME});
    }

    std::shared_ptr<ClipboardWake> wake_handle() override {
        int fds[2];
        if (wake_read_.get() >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0) {
            return nullptr;
        }
        wake_read_.reset(fds[0]);
        return std::make_shared<WakeSocket>(UniqueFd(fds[1]));
    }

    ClipboardWait wait(std::chrono::milliseconds timeout) override {
        const Clock::time_point deadline = Clock::now() + timeout;
        for (;;) {
            handle_arrived({});
            std::array<pollfd, 2> fds{pollfd{x_fd(), POLLIN, 0}, pollfd{wake_read_.get(), POLLIN, 0}};
            const int rc = ::poll(fds.data(), fds.size(), changed_ ? 0 : milliseconds_until(deadline));
            if (rc > 0 && fds[1].revents != 0) {
                std::array<char, 64> bytes{};
                const ssize_t got = ::read(wake_read_.get(), bytes.data(), bytes.size());
                if (got > 0) return ClipboardWait::woken;
                if (got == 0) return ClipboardWait::closed;
            }
            if (std::exchange(changed_, false)) return ClipboardWait::changed;
            if (Clock::now() >= deadline) return ClipboardWait::timed_out;
        }
    }

private:
    using Wanted = std::function<bool(const xcb_generic_event_t&)>;

    // Our connection's descriptor, or -1 (which poll skips) once it broke.
    int x_fd() const { return xcb_connection_has_error(c_) != 0 ? -1 : xcb_get_file_descriptor(c_); }

    static int milliseconds_until(Clock::time_point deadline) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        return static_cast<int>(std::clamp<std::chrono::milliseconds::rep>(left.count(), 0, 60'000));
    }

    static bool contains(const std::vector<xcb_atom_t>& atoms, xcb_atom_t atom) {
        return std::find(atoms.begin(), atoms.end(), atom) != atoms.end();
    }

    // Handles every event that has arrived, up to the first that `wanted`
    // takes, which is returned.
    Event handle_arrived(const Wanted& wanted) {
        drop_stalled_transfers();
        while (Event event{xcb_poll_for_event(c_), &std::free}) {
            if (wanted && wanted(*event)) return event;
            dispatch(*event);
        }
        return Event{nullptr, &std::free};
    }

    // Handles events until one that `wanted` takes arrives; nothing at the
    // deadline or when the connection broke.
    Event await_event(const Wanted& wanted, Clock::time_point deadline) {
        for (;;) {
            if (Event event = handle_arrived(wanted)) return event;
            const int fd = x_fd();
            if (fd < 0 || Clock::now() >= deadline) return Event{nullptr, &std::free};
            pollfd ready{fd, POLLIN, 0};
            (void)::poll(&ready, 1, milliseconds_until(deadline));
        }
    }

    void dispatch(const xcb_generic_event_t& event) {
        const std::uint8_t type = event.response_type & 0x7F;
        if (type == xfixes_event_ + XCB_XFIXES_SELECTION_NOTIFY) {
            const auto& notify = reinterpret_cast<const xcb_xfixes_selection_notify_event_t&>(event);
            if (notify.selection == atoms_.clipboard) changed_ = true;
            return;
        }
        switch (type) {
            case XCB_SELECTION_REQUEST: serve(reinterpret_cast<const xcb_selection_request_event_t&>(event)); break;
            case XCB_SELECTION_CLEAR:
                if (reinterpret_cast<const xcb_selection_clear_event_t&>(event).selection == atoms_.clipboard) {
                    offer_.reset();
                }
                break;
            case XCB_PROPERTY_NOTIFY:
                continue_transfer(reinterpret_cast<const xcb_property_notify_event_t&>(event));
                break;
            default: break;  // errors of requests to requestors that went away, among others
        }
    }

    // Takes the notice of a change of our window's property `atom` (of the
    // kind `state`, when given).
    Wanted change_of(xcb_atom_t atom, std::optional<std::uint8_t> state) const {
        return [this, atom, state](const xcb_generic_event_t& e) {
            if ((e.response_type & 0x7F) != XCB_PROPERTY_NOTIFY) return false;
            const auto& notify = reinterpret_cast<const xcb_property_notify_event_t&>(e);
            return notify.window == window_ && notify.atom == atom && (!state || notify.state == *state);
        };
    }

    // --- Reading ---------------------------------------------------------

    Result<std::vector<xcb_atom_t>> offered_targets() {
        auto bytes = convert(atoms_.targets, 64 * 1024);
        if (!bytes) return std::unexpected(bytes.error());
        std::vector<xcb_atom_t> atoms(bytes->size() / sizeof(xcb_atom_t));
        std::memcpy(atoms.data(), bytes->data(), atoms.size() * sizeof(xcb_atom_t));
        return atoms;
    }

    // The clipboard's data in `target`, cut to `limit` + 1 bytes.
    Result<std::string> convert(xcb_atom_t target, std::size_t limit) {
        if (xcb_connection_has_error(c_) != 0) return fail("X bağlantısı koptu");
        xcb_delete_property(c_, window_, atoms_.incoming);
        xcb_convert_selection(c_, window_, atoms_.clipboard, target, atoms_.incoming, XCB_CURRENT_TIME);
        xcb_flush(c_);
        const Event event = await_event(
            [&](const xcb_generic_event_t& e) {
                if ((e.response_type & 0x7F) != XCB_SELECTION_NOTIFY) return false;
                const auto& notify = reinterpret_cast<const xcb_selection_notify_event_t&>(e);
                return notify.requestor == window_ && notify.selection == atoms_.clipboard && notify.target == target;
            },
            Clock::now() + answer_time);
        if (!event) return fail("pano sahibi yanıt vermedi");
        if (reinterpret_cast<const xcb_selection_notify_event_t&>(*event).property == XCB_NONE) {
            return fail("pano sahibi bu biçimi vermedi");
        }
        auto first = take_property(limit);
        if (!first) return std::unexpected(first.error());
        if (first->first == atoms_.incr) return receive_incrementally(limit);
        return cut_to(std::move(first->second), limit);
    }

    // Our property's type and at most `limit` + 1 bytes of it; deleted when
    // it was read whole.
    Result<std::pair<xcb_atom_t, std::string>> take_property(std::size_t limit) {
        const auto units =
            static_cast<std::uint32_t>(std::min<std::size_t>(limit / 4 + 1, std::numeric_limits<std::uint32_t>::max()));
        auto value = reply(xcb_get_property_reply(
            c_, xcb_get_property(c_, 1, window_, atoms_.incoming, XCB_GET_PROPERTY_TYPE_ANY, 0, units), nullptr));
        if (!value) return fail("pano verisi okunamadı");
        const auto* bytes = static_cast<const char*>(xcb_get_property_value(value.get()));
        const auto size = static_cast<std::size_t>(xcb_get_property_value_length(value.get()));
        return std::pair{value->type, std::string(bytes, size)};
    }

    // The chunks after an INCR answer, up to the empty one that ends them;
    // beyond `limit` + 1 bytes the rest is not fetched.
    Result<std::string> receive_incrementally(std::size_t limit) {
        std::string data;
        for (;;) {
            const Event event =
                await_event(change_of(atoms_.incoming, XCB_PROPERTY_NEW_VALUE), Clock::now() + answer_time);
            if (!event) return fail("pano sahibi aktarımı bitirmedi");
            auto chunk = take_property(limit - std::min(limit, data.size()));
            if (!chunk) return std::unexpected(chunk.error());
            if (chunk->second.empty()) return data;
            data += chunk->second;
            if (data.size() > limit) return cut_to(std::move(data), limit);
        }
    }

    // --- Owning ----------------------------------------------------------

    // The server's time now, from the notice of a zero-length change of
    // our own property: selection ownership must carry a real time.
    std::optional<xcb_timestamp_t> server_time() {
        xcb_change_property(c_, XCB_PROP_MODE_APPEND, window_, atoms_.stamp, XCB_ATOM_STRING, 8, 0, nullptr);
        xcb_flush(c_);
        const Event event = await_event(change_of(atoms_.stamp, std::nullopt), Clock::now() + answer_time);
        if (!event) return std::nullopt;
        return reinterpret_cast<const xcb_property_notify_event_t&>(*event).time;
    }

    Result<void> own(Offer offer) {
        const std::optional<xcb_timestamp_t> now = server_time();
        if (!now) return fail("X sunucusu zaman vermedi");
        xcb_set_selection_owner(c_, window_, atoms_.clipboard, *now);
        auto owner = reply(xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, atoms_.clipboard), nullptr));
        if (!owner || owner->owner != window_) return fail("pano sahipliği alınamadı");
        offer.since = *now;
        offer_ = std::move(offer);
        return {};
    }

    void serve(const xcb_selection_request_event_t& request) {
        // Requestors of the oldest kind name no property: the target is used.
        const xcb_atom_t property = request.property == XCB_NONE ? request.target : request.property;
        const bool ours = offer_ && request.selection == atoms_.clipboard &&
                          (request.time == XCB_CURRENT_TIME || request.time >= offer_->since);
        const bool answered = ours && answer(request.requestor, property, request.target);

        xcb_selection_notify_event_t notify{};
        notify.response_type = XCB_SELECTION_NOTIFY;
        notify.time = request.time;
        notify.requestor = request.requestor;
        notify.selection = request.selection;
        notify.target = request.target;
        notify.property = answered ? property : XCB_NONE;
        std::array<char, 32> wire{};  // every sent event is 32 bytes on the wire
        static_assert(sizeof(notify) <= wire.size());
        std::memcpy(wire.data(), &notify, sizeof(notify));
        xcb_send_event(c_, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT, wire.data());
        xcb_flush(c_);
    }

    // Puts the offer's `target` on the requestor's property; false when we
    // do not offer it.
    bool answer(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t target) {
        if (target == atoms_.targets) {
            std::vector<xcb_atom_t> targets = {atoms_.targets, atoms_.timestamp};
            for (const auto& format : offer_->formats) targets.push_back(format.first);
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                                static_cast<std::uint32_t>(targets.size()), targets.data());
            return true;
        }
        if (target == atoms_.timestamp) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                                &offer_->since);
            return true;
        }
        const auto format = std::find_if(offer_->formats.begin(), offer_->formats.end(),
                                         [&](const auto& f) { return f.first == target; });
        if (format == offer_->formats.end()) return false;
        const Data& data = format->second;
        if (data->size() <= chunk_) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, target, 8,
                                static_cast<std::uint32_t>(data->size()), data->data());
            return true;
        }
        // The requestor's deletions of our chunks pace the transfer.
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &events);
        const auto size = static_cast<std::uint32_t>(std::min<std::size_t>(data->size(), UINT32_MAX));
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
        outgoing_.push_back({requestor, property, target, data, 0, Clock::now()});
        return true;
    }

    void continue_transfer(const xcb_property_notify_event_t& notify) {
        if (notify.state != XCB_PROPERTY_DELETE) return;
        const auto transfer = std::find_if(outgoing_.begin(), outgoing_.end(), [&](const Outgoing& o) {
            return o.requestor == notify.window && o.property == notify.atom;
        });
        if (transfer == outgoing_.end()) return;
        const std::size_t size = std::min(chunk_, transfer->data->size() - transfer->sent);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, transfer->requestor, transfer->property, transfer->type, 8,
                            static_cast<std::uint32_t>(size), transfer->data->data() + transfer->sent);
        transfer->sent += size;
        transfer->last_step = Clock::now();
        // The empty chunk ends the transfer.
        if (size == 0) end_transfer(transfer);
        xcb_flush(c_);
    }

    void end_transfer(std::vector<Outgoing>::iterator transfer) {
        const xcb_window_t requestor = transfer->requestor;
        outgoing_.erase(transfer);
        const bool more = std::any_of(outgoing_.begin(), outgoing_.end(),
                                      [&](const Outgoing& o) { return o.requestor == requestor; });
        if (!more) {
            const std::uint32_t events = XCB_EVENT_MASK_NO_EVENT;
            xcb_change_window_attributes(c_, requestor, XCB_CW_EVENT_MASK, &events);
        }
    }

    void drop_stalled_transfers() {
        const Clock::time_point now = Clock::now();
        for (auto transfer = outgoing_.begin(); transfer != outgoing_.end();) {
            if (now - transfer->last_step < stalled_transfer) {
                ++transfer;
                continue;
            }
            const auto at = transfer - outgoing_.begin();
            end_transfer(transfer);
            transfer = outgoing_.begin() + at;
        }
    }

    std::shared_ptr<x11::ScreenConnection> x_;
    xcb_connection_t* c_;
    const Atoms atoms_;
    const xcb_window_t window_;
    const std::uint8_t xfixes_event_;
    const std::size_t chunk_;
    UniqueFd wake_read_;
    bool changed_ = false;
    std::optional<Offer> offer_;
    std::vector<Outgoing> outgoing_;
};

}  // namespace

Result<std::unique_ptr<PlatformClipboard>> open_clipboard() {
    auto x = x11::ScreenConnection::open();
    if (!x) return std::unexpected(x.error());
    xcb_connection_t* c = (*x)->get();
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (!xfixes || !xfixes->present) return fail("X sunucusunda XFIXES yok");
    // The server answers XFixes requests only after a client has said which version it speaks.
    auto version = reply(xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 5, 0), nullptr));
    if (!version) return fail("XFIXES sürümü alınamadı");
    auto atoms = intern_atoms(c);
    if (!atoms) return std::unexpected(atoms.error());

    const xcb_window_t window = xcb_generate_id(c);
    const std::array<std::uint32_t, 2> values = {1, XCB_EVENT_MASK_PROPERTY_CHANGE};
    const xcb_void_cookie_t created = xcb_create_window_checked(
        c, XCB_COPY_FROM_PARENT, window, (*x)->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
        XCB_CW_OVERRIDE_REDIRECT | XCB_CW_EVENT_MASK, values.data());
    if (reply(xcb_request_check(c, created))) return fail("pano penceresi açılamadı");
    // An owner that goes away empties the clipboard: a change too.
    xcb_xfixes_select_selection_input(c, window, atoms->clipboard,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(c);
    return std::make_unique<XClipboard>(std::move(*x), *atoms, window, xfixes->first_event);
}

}  // namespace norvale::platform
