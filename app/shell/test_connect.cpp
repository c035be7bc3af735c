#include "app/shell/test_connect.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <utility>

#include <fmt/format.h>

#include "app/shell/console.hpp"
#include "app/shell/session_features.hpp"
#include "app/viewer_ui/rules.hpp"
#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "base/text.hpp"
#include "core/config/targets.hpp"
#include "core/viewer/viewer.hpp"
#include "proto/metin.hpp"
#include "rt/time.hpp"

namespace norvale::app {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace event = viewer::viewer_event;
namespace command = viewer::viewer_command;

// The whole run may last this long past --seconds when nothing ends it.
constexpr auto deadline_margin = 15s;
// Far more than anyone waits, and small enough for the clock's range.
constexpr std::uint64_t longest_seconds = 1'000'000'000;

bool env_present(const char* name) { return std::getenv(name) != nullptr; }

// A text as a programmer's debug output shows it: in double quotes, with
// quotes, backslashes and control characters escaped.
std::string debug_quoted(std::string_view text) {
    std::string out = "\"";
    for (const char c : log::escape_controls(text)) {
        if (c == '"') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

template <class Range, class Name>
std::string quoted_list(const Range& items, Name name) {
    std::string out = "[";
    for (const auto& item : items) {
        if (out.size() > 1) out += ", ";
        out += debug_quoted(name(item));
    }
    out += ']';
    return out;
}

std::string stamped(std::chrono::milliseconds elapsed, std::string_view text) {
    return fmt::format("[{:>5} ms] {}", elapsed.count(), text);
}

std::string remote_files_line(const event::RemoteClipboardFiles& e) {
    if (!e.files) return "[pano] uzak dosyalar: None";
    return "[pano] uzak dosyalar: Some(" + quoted_list(e.files->names, [](const std::string& n) { return n; }) + ")";
}

// The line of an event that only reports, or none for the events the
// diagnostic connection does not show.
std::optional<std::string> report_line(const event::Status& e, std::chrono::milliseconds elapsed) {
    return stamped(elapsed, log::escape_controls(e.text));
}
std::optional<std::string> report_line(const event::StreamSize& e, std::chrono::milliseconds elapsed) {
    return stamped(elapsed, fmt::format("akış {}x{}", e.width, e.height));
}
std::optional<std::string> report_line(const event::Info& e, std::chrono::milliseconds) {
    return "[bilgi] " + log::escape_controls(e.text);
}
std::optional<std::string> report_line(const event::FileProgress& e, std::chrono::milliseconds) {
    return fmt::format("  dosya {}: {} / {} bayt", log::escape_controls(e.name), e.done, e.total);
}
std::optional<std::string> report_line(const event::DeviceIdentity& e, std::chrono::milliseconds) {
    return fmt::format("[cihaz] uzak parmak izi {} · tanınan: {} · {}", log::escape_controls(e.fingerprint), e.known,
                       log::escape_controls(e.name));
}
std::optional<std::string> report_line(const event::DeviceKeyChanged& e, std::chrono::milliseconds) {
    return fmt::format("[cihaz] UYARI: anahtar değişti! yeni {}, kayıtlı {}", log::escape_controls(e.fingerprint),
                       log::escape_controls(e.stored_fingerprint));
}
std::optional<std::string> report_line(const event::Permissions& e, std::chrono::milliseconds) {
    return "[yetki] " + config::session_perms_text(e.perms);
}
std::optional<std::string> report_line(const event::AudioState& e, std::chrono::milliseconds) {
    return fmt::format("[ses] uzak ses: {}, mikrofon: {} {}", e.remote, e.microphone,
                       log::escape_controls(e.error.value_or("")));
}
template <class Event>
std::optional<std::string> report_line(const Event&, std::chrono::milliseconds) {
    return std::nullopt;
}

std::optional<std::uint32_t> decimal_u32(std::string_view text) {
    if (text.starts_with('+')) text.remove_prefix(1);
    // from_chars would take a second sign; only digits may follow.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    std::uint32_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<command::Resize> resolution_from_environment() {
    const char* value = std::getenv("NORVALE_TEST_RES");
    if (value == nullptr || !text::is_valid_utf8(value)) return std::nullopt;
    return requested_resolution(value);
}

viewer::ViewerOptions diagnostic_options(const config::Config& settings, std::optional<std::string> password) {
    viewer::ViewerOptions options;
    if (password && !password->empty()) options.password = std::move(password);
    options.video = proto::VideoSettings{.display = 0,
                                         .max_fps = 60,
                                         .quality = proto::Quality::Balanced,
                                         .max_width = settings.viewer_max_width,
                                         .show_cursor = true};
    options.audio_level = 1.0F;
    options.share_clipboard = env_present("NORVALE_TEST_CLIP");
    options.play_audio = env_present("NORVALE_TEST_SES");
    options.accept_changed_key = env_present("NORVALE_TEST_YENI_CIHAZ");
    return options;
}

rt::awaitable<void> print_until_end(viewer::EventReceiver events, viewer::CommandSender commands,
                                    std::shared_ptr<viewer::ViewerShared> shared, DiagnosticLog log,
                                    Clock::time_point start) {
    for (;;) {
        auto next = co_await events.recv();
        if (!next) co_return;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
        auto step = log.on_event(*next, elapsed, shared->frame_seq());
        for (const auto& line : step.lines) print_line(line);
        for (auto& sent : step.commands) viewer::send_viewer_command(commands, std::move(sent));
        if (step.ends) co_return;
    }
}

rt::awaitable<void> test_connect_body(viewer::ViewerHandle handle, DiagnosticLog log, Clock::time_point start,
                                      Clock::duration limit) {
    auto printing = print_until_end(std::move(handle.events), std::move(handle.commands), std::move(handle.shared),
                                    std::move(log), start);
    auto deadline = rt::sleep(limit);
    const auto ended = co_await rt::first_of(std::move(printing), std::move(deadline));
    if (ended.index() == 1) print_line("zaman aşımı");
}

}  // namespace

DiagnosticLog::DiagnosticLog(std::uint64_t seconds, std::vector<std::string> files)
    : seconds_(seconds), files_(std::move(files)) {}

DiagnosticStep DiagnosticLog::on_event(const viewer::ViewerEvent& next, std::chrono::milliseconds elapsed,
                                       std::uint64_t pictures) {
    DiagnosticStep step;
    auto& lines = step.lines;
    std::visit(Overloaded{
                   [&](const event::Connected& e) { on_connected(e, elapsed, step); },
                   [&](const event::FrameStats& e) { on_frame_stats(e, elapsed, pictures, step); },
                   [&](const event::RemoteClipboardFiles& e) {
                       lines.push_back(remote_files_line(e));
                       if (e.files && env_present("NORVALE_TEST_FETCH")) {
                           step.commands.emplace_back(command::RequestClipboardFiles{});
                       }
                   },
                   [&](const event::HostInfo& e) {
                       lines.push_back(stamped(elapsed, fmt::format("host protokol {}, çözünürlük uydurma: {}",
                                                                    e.protocol, e.allow_resize)));
                       if (auto resize = resolution_from_environment()) step.commands.emplace_back(*resize);
                   },
                   [&](const event::Ended& e) {
                       lines.push_back(stamped(elapsed, "bağlantı bitti: " + log::escape_controls(e.text)));
                       step.ends = true;
                   },
                   [&](const auto& e) {
                       if (auto line = report_line(e, elapsed)) lines.push_back(std::move(*line));
                   },
               },
               next);
    return step;
}

void DiagnosticLog::on_connected(const event::Connected& e, std::chrono::milliseconds elapsed, DiagnosticStep& step) {
    step.lines.push_back(
        stamped(elapsed, fmt::format("BAĞLANDI: {} ({}) via {}; ekranlar: {}", log::escape_controls(e.host.name),
                                     proto::platform_name(e.host.os), log::escape_controls(e.route),
                                     quoted_list(e.host.displays, [](const auto& d) { return d.label; }))));
    connected_at_ = elapsed;
    if (!files_.empty()) step.commands.emplace_back(command::SendFiles{files_});
}

void DiagnosticLog::on_frame_stats(const event::FrameStats& e, std::chrono::milliseconds elapsed,
                                   std::uint64_t pictures, DiagnosticStep& step) {
    if (!first_picture_seen_ && pictures != 0) {
        first_picture_seen_ = true;
        step.lines.push_back(stamped(elapsed, "ilk kare alındı"));
    }
    step.lines.push_back(fmt::format("  {:5.1f} fps  {:6.2f} Mbps  rtt {:5.1f} ms  çözme {:4.1f} ms  {}x{}", e.fps,
                                     e.mbps, e.rtt_ms, e.decode_ms, e.width, e.height));
    if (connected_at_ &&
        static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::seconds>(elapsed - *connected_at_).count()) >= seconds_) {
        step.commands.emplace_back(command::Disconnect{});
    }
}

std::optional<command::Resize> requested_resolution(std::string_view value) {
    const auto x = value.find('x');
    if (x == std::string_view::npos) return std::nullopt;
    const auto width = decimal_u32(value.substr(0, x));
    const auto height = decimal_u32(value.substr(x + 1));
    if (!width || !height) return std::nullopt;
    return command::Resize{*width, *height};
}

void run_test_connect(std::unique_ptr<rt::Runtime> runtime, config::DataDir home, config::Config settings,
                      std::string target, std::optional<std::string> password, std::uint64_t seconds,
                      std::vector<std::string> files) {
    const auto start = Clock::now();
    auto parsed = config::parse_target(target);
    auto options = diagnostic_options(settings, std::move(password));
    auto handle = viewer::start_viewer(
        runtime->executor(), std::move(home), std::move(settings), std::move(parsed), std::move(options), [] {},
        viewer_services(runtime->executor()));
    const auto limit = std::chrono::seconds(std::min(seconds, longest_seconds)) + deadline_margin;
    // The body owns the handle: once it ends, the session sees its command
    // channel closed and winds down.
    auto body = test_connect_body(std::move(handle), DiagnosticLog(seconds, std::move(files)), start, limit);
    (void)runtime->block_on(std::move(body));
    runtime->shutdown();
}

}  // namespace norvale::app
