#include "app/overlay/writer.hpp"

#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "app/overlay/durum.hpp"
#include "base/files.hpp"
#include "base/log.hpp"
#include "qel-cizici/panik.hpp"

namespace norvale::overlay {
namespace {

constexpr std::string_view log_target = "norvale::overlay";

bool has_something_to_show(const OverlayWriter& writer) {
    return !writer.copies.empty() || writer.ses || writer.mikrofon;
}

// Closes the child's input and waits for it on a thread of its own, so no
// ended overlay stays a zombie and the caller never waits for one.
void let_go(platform::PipedChild child) {
    child.input.reset();
    try {
        std::thread([process = child.process] { process.wait(); }).detach();
    } catch (const std::system_error& error) {
        qel_cizici::panik(std::string("iş parçacığı başlatılamadı: ") + error.what());
    }
}

bool too_soon(const OverlayWriter& writer, Clock::time_point now) {
    if (!writer.last_write) return false;
    // A clock that reads earlier than the last write counts as no time passed.
    return now < *writer.last_write + min_write_interval;
}

// Starts the overlay; false when there is none to write to.
bool start_child(OverlayWriter& writer) {
    const auto program = writer.executable();
    if (!program) return false;
    auto started = platform::start_with_input_pipe(*program, {"--dosya-uyari"});
    if (!started) {
        log::warn(log_target, "dosya uyarısı açılamadı", {{"error", started.error().full_text()}});
        return false;
    }
    writer.child = std::move(*started);
    return true;
}

Durum current_state(const OverlayWriter& writer) {
    Durum durum;
    durum.ses = writer.ses;
    durum.mikrofon = writer.mikrofon;
    durum.items.reserve(writer.copies.size());
    for (const auto& [key, copy] : writer.copies) durum.items.push_back(copy.item);
    return durum;
}

void write_state(OverlayWriter& writer) {
    if (!files::write_all(writer.child->input.get(), durum_line(current_state(writer)))) {
        let_go(std::move(*writer.child));
        writer.child.reset();
    }
    writer.last_write = writer.now();
}

}  // namespace

OverlayWriter::~OverlayWriter() {
    if (child) let_go(std::move(*child));
}

void overlay_sync(OverlayWriter& writer, bool force) {
    if (!has_something_to_show(writer)) {
        if (writer.child) let_go(std::move(*writer.child));
        writer.child.reset();
        return;
    }
    if (writer.child && !force && too_soon(writer, writer.now())) return;
    if (!writer.child && !start_child(writer)) return;
    write_state(writer);
}

void report_copy(OverlayWriter& writer, std::uint64_t key, Item item) {
    if (item.done >= item.total && item.current.empty()) {
        writer.copies.erase(key);
    } else {
        writer.copies.insert_or_assign(key, Copy{std::move(item), writer.now()});
    }
    overlay_sync(writer, false);
}

void expire_copies(OverlayWriter& writer) {
    const auto now = writer.now();
    const auto removed = std::erase_if(writer.copies, [now](const auto& entry) {
        return std::chrono::duration_cast<std::chrono::seconds>(now - entry.second.changed) >= copy_expiry;
    });
    if (removed > 0) overlay_sync(writer, true);
}

void report_audio(OverlayWriter& writer, bool ses, bool mikrofon) {
    if (ses == writer.ses && mikrofon == writer.mikrofon) return;
    writer.ses = ses;
    writer.mikrofon = mikrofon;
    overlay_sync(writer, true);
}

}  // namespace norvale::overlay
