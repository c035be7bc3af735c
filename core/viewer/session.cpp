#include "core/viewer/session.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include "base/log.hpp"
#include "base/overloaded.hpp"
#include "core/config/helpers.hpp"
#include "core/dil/dil.hpp"
#include "core/gunluk/gunluk.hpp"
#include "core/gunluk/session_file_log.hpp"
#include "core/net/connection_end.hpp"
#include "core/net/control_writer.hpp"
#include "core/viewer/paste.hpp"
#include "core/viewer/stats.hpp"
#include "core/viewer/stream_acceptor.hpp"
#include "core/viewer/video.hpp"
#include "proto/frame.hpp"
#include "proto/metin.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"

namespace norvale::viewer {
namespace {

namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
namespace vc = viewer_command;
namespace ve = viewer_event;
using gunluk::Feature;

constexpr std::string_view log_target = "norvale_core::viewer";
// How long the host has to take the `Goodbye` before the connection closes.
constexpr std::chrono::milliseconds goodbye_grace{100};
constexpr std::chrono::milliseconds writer_drain_limit{200};
// How long the end waits for the session record to be stored.
constexpr std::chrono::seconds record_write_wait{5};
constexpr std::uint32_t protocol_audio_request = 4;
constexpr std::uint32_t protocol_file_browser = 5;
constexpr float max_volume = 1.5F;

using HostRead = Result<proto::HostMsg>;
using HostReadSender = rt::mpsc::UnboundedSender<HostRead>;

// The loop's three sources, by position; an empty value is a closed channel.
enum Source : std::size_t { commands_source, clipboard_source, host_source };
using Arrival =
    std::variant<std::optional<ViewerCommand>, std::optional<ClipboardChange>, std::optional<HostRead>>;

// Reads the host's messages into a channel of their own, so that the loop
// can wait on them together with its other sources: a read abandoned in the
// middle of a frame would leave the stream out of step. Ends after the first
// failed read, which it passes on, or once the loop is gone.
rt::awaitable<void> read_host_messages(quic::RecvStream control, HostReadSender reads) {
    for (;;) {
        HostRead read = co_await proto::read_host_msg(control);
        const bool failed = !read.has_value();
        if (!reads.send(std::move(read)) || failed) co_return;
    }
}

// 0 .. 1.5; anything that is not a positive number is silence.
float clamped_volume(float level) { return level > 0 ? std::min(level, max_volume) : 0.0F; }

// The session's own state while it runs, and what each source's item does
// to it. Every handler returns at once: it queues messages, pushes events
// or starts tasks.
class SessionLoop {
public:
    SessionLoop(rt::Executor executor, const EstablishedSession& session, ViewerMsgSender messages,
                EventSink sink, std::shared_ptr<SessionFeatures> features,
                std::shared_ptr<gunluk::SessionFileLog> file_log, std::shared_ptr<std::atomic<bool>> paste_failed,
                std::shared_ptr<StreamSizeCell> stream_size, std::shared_ptr<RoundTripCell> round_trip,
                bool watcher_running)
        : executor_(std::move(executor)),
          messages_(std::move(messages)),
          sink_(std::move(sink)),
          features_(std::move(features)),
          file_log_(std::move(file_log)),
          paste_failed_(std::move(paste_failed)),
          stream_size_(std::move(stream_size)),
          round_trip_(std::move(round_trip)),
          play_audio_(session.options.play_audio),
          paste_modifiers_(paste_modifiers(session.accepted.host.os)),
          watcher_running_(watcher_running) {}

    // What a command asks of the loop.
    enum class Next { go_on, say_goodbye };
    Next command(ViewerCommand command);
    void clipboard(ClipboardChange change);
    // The end text when the message ends the session.
    std::optional<std::string> host_message(proto::HostMsg message);

    // The window let go of the session: the host is told first.
    void say_goodbye() const { queue(vm::Goodbye{}); }

private:
    void queue(proto::ViewerMsg message) const { messages_.send(std::move(message)); }
    bool file_browser_allowed() const { return protocol_ >= protocol_file_browser && perms_.file_browse; }
    void announce_file_browser() const { sink_.push(ve::FileBrowseAllowed{file_browser_allowed()}); }

    // False when the key rules swallow the event.
    bool pass_input(const proto::InputEvent& event);
    bool pass_key(const proto::input::Key& key);
    std::optional<proto::KeyCode> held_paste_modifier() const;
    void transfer_result(const hm::TransferResult& result);

    void set_audio(bool system, bool microphone);
    void permissions_changed();
    void apply_audio(bool system, bool microphone);

    rt::Executor executor_;
    ViewerMsgSender messages_;
    EventSink sink_;
    std::shared_ptr<SessionFeatures> features_;
    std::shared_ptr<gunluk::SessionFileLog> file_log_;
    std::shared_ptr<std::atomic<bool>> paste_failed_;
    std::shared_ptr<StreamSizeCell> stream_size_;
    std::shared_ptr<RoundTripCell> round_trip_;

    std::uint32_t protocol_ = 0;
    bool allow_resize_ = false;
    // Until the host says otherwise everything counts as allowed.
    proto::SessionPerms perms_{true, true, true, true, true, true, true, true};

    // The audio decision applied last, and whether the host's sound may
    // still start by itself.
    bool system_sound_ = false;
    bool microphone_ = false;
    bool audio_touched_ = false;
    const bool play_audio_;

    std::vector<proto::KeyCode> held_keys_;
    const std::array<proto::KeyCode, 2> paste_modifiers_;
    const bool watcher_running_;
    std::optional<std::vector<ClipboardEntry>> local_files_;
    std::optional<std::vector<ClipboardEntry>> pending_paste_;
    // The transfer of the pending paste: only the host's answer to it
    // types the shortcut.
    std::uint64_t pending_paste_id_ = 0;
    bool swallow_v_release_ = false;
};

SessionLoop::Next SessionLoop::command(ViewerCommand command) {
    return std::visit(
        Overloaded{
            [&](vc::Input& input) {
                if (pass_input(input.event)) {
                    file_log_->mark_used(Feature::input);
                    queue(vm::Input{std::move(input.event)});
                }
                return Next::go_on;
            },
            [&](vc::UpdateVideo& update) {
                queue(vm::UpdateVideo{update.settings});
                return Next::go_on;
            },
            [&](vc::SystemCommand& action) {
                queue(vm::SystemCommand{action.action});
                return Next::go_on;
            },
            [&](vc::SendFiles& send) {
                file_log_->mark_used(Feature::file_send);
                features_->send_files(std::move(send.files), true, config::random_u64());
                return Next::go_on;
            },
            [&](vc::RequestClipboardFiles&) {
                queue(vm::ClipboardFilesRequest{});
                sink_.push_and_repaint(ve::RemoteClipboardFiles{});
                return Next::go_on;
            },
            [&](vc::Resize& resize) {
                if (allow_resize_) queue(vm::Resize{resize.width, resize.height});
                return Next::go_on;
            },
            [&](vc::RequestKeyframe&) {
                queue(vm::KeyframeRequest{});
                return Next::go_on;
            },
            [&](vc::SetAudio& wanted) {
                set_audio(wanted.system, wanted.microphone);
                return Next::go_on;
            },
            [&](vc::SetVolume& volume) {
                features_->set_volume(clamped_volume(volume.level));
                return Next::go_on;
            },
            [&](vc::Queue& work) {
                if (file_browser_allowed()) {
                    file_log_->mark_used(Feature::file_browse);
                    features_->queue_command(std::move(work.command));
                } else {
                    sink_.push_and_repaint(
                        ve::RequestRefused{
                            0, std::string(dil::cevir("Uzak bilgisayar dosyalara göz atmaya izin vermiyor"))});
                }
                return Next::go_on;
            },
            [&](vc::Disconnect&) { return Next::say_goodbye; },
        },
        command);
}

bool SessionLoop::pass_input(const proto::InputEvent& event) {
    if (const auto* key = std::get_if<proto::input::Key>(&event)) return pass_key(*key);
    if (std::holds_alternative<proto::input::ReleaseHeld>(event)) held_keys_.clear();
    return true;
}

bool SessionLoop::pass_key(const proto::input::Key& key) {
    if (key.pressed) {
        if (std::find(held_keys_.begin(), held_keys_.end(), key.key) == held_keys_.end()) held_keys_.push_back(key.key);
    } else {
        std::erase(held_keys_, key.key);
    }
    if (key.key != proto::KeyCode::V) return true;
    if (!key.pressed) {
        // The release of a paste shortcut whose press was held back.
        return !std::exchange(swallow_v_release_, false);
    }
    if (!held_paste_modifier()) return true;

    if (pending_paste_ && paste_failed_->exchange(false)) {
        // The last paste upload failed: try again, with a newer list when
        // the watcher reported one meanwhile.
        if (!local_files_) local_files_ = std::move(pending_paste_);
        pending_paste_.reset();
    }
    if (pending_paste_) {
        swallow_v_release_ = true;
        return false;
    }
    if (!local_files_) return true;
    std::vector<ClipboardEntry> files = std::move(*local_files_);
    local_files_.reset();
    pending_paste_ = files;
    pending_paste_id_ = config::random_u64();
    swallow_v_release_ = true;
    sink_.push_and_repaint(
        ve::Info{std::string(dil::cevir("Dosyalar karşı tarafa kopyalanıyor; bitince yapıştırılacak"))});
    features_->send_files(std::move(files), false, pending_paste_id_);
    return false;
}

std::optional<proto::KeyCode> SessionLoop::held_paste_modifier() const {
    for (const proto::KeyCode modifier : paste_modifiers_) {
        if (std::find(held_keys_.begin(), held_keys_.end(), modifier) != held_keys_.end()) return modifier;
    }
    return std::nullopt;
}

void SessionLoop::clipboard(ClipboardChange change) {
    std::visit(Overloaded{
                   [&](clipboard_change::Text& text) {
                       local_files_.reset();
                       file_log_->mark_used(Feature::clipboard);
                       queue(vm::ClipboardText{std::move(text.text)});
                   },
                   [&](clipboard_change::Files& files) { local_files_ = std::move(files.files); },
               },
               change);
}

std::optional<std::string> SessionLoop::host_message(proto::HostMsg message) {
    if (auto* closed = std::get_if<hm::SpareText>(&message)) return dil::cevir_ileti(closed->text);
    std::visit(Overloaded{
                   [&](hm::StreamSize& size) {
                       stream_size_->set(size.width, size.height);
                       sink_.push(ve::StreamSize{size.width, size.height, size.display});
                   },
                   [&](hm::ClipboardText& text) {
                       if (watcher_running_) features_->set_clipboard_text(std::move(text.text));
                       sink_.push(ve::RemoteClipboardFiles{});
                   },
                   [&](hm::TransferResult& result) { transfer_result(result); },
                   [&](hm::Pong& pong) {
                       const std::uint64_t now = process_clock_us();
                       round_trip_->store(now > pong.number ? now - pong.number : 0, std::memory_order_relaxed);
                   },
                   [&](hm::Notice& notice) { sink_.push(ve::Info{dil::cevir_ileti(notice.text)}); },
                   [&](hm::ClipboardFilesOffer& offer) {
                       if (!watcher_running_) return;
                       sink_.push(
                           ve::RemoteClipboardFiles{ve::RemoteClipboardList{std::move(offer.names), offer.count}});
                   },
                   [&](hm::HostInfo& info) {
                       protocol_ = info.protocol;
                       allow_resize_ = info.resize_allowed;
                       sink_.push(ve::HostInfo{.allow_resize = allow_resize_, .protocol = protocol_});
                       announce_file_browser();
                   },
                   [&](hm::Permissions& perms) {
                       perms_ = perms.perms;
                       sink_.push(ve::Permissions{perms_});
                       announce_file_browser();
                       permissions_changed();
                   },
                   [&](hm::MicrophoneState& state) { sink_.push(ve::MicrophonePlaying{state.active}); },
                   [&](hm::DirListing& listing) {
                       if (!features_->offer_listing(listing)) sink_.push(ve::DirectoryListing{std::move(listing)});
                   },
                   [&](hm::RequestResult& result) {
                       if (features_->offer_request_result(result)) return;
                       sink_.push(ve::RequestRefused{static_cast<std::uint8_t>(result.ok ? 1 : 0),
                                                     dil::cevir_ileti(result.text)});
                   },
                   // The phases before the loop's: nothing to do with them now.
                   [](auto&) {},
               },
               message);
    if (sink_.repaint) sink_.repaint();
    return std::nullopt;
}

// The host's `ok` is set when the files now lie on its clipboard.
void SessionLoop::transfer_result(const hm::TransferResult& result) {
    if (!pending_paste_ || result.transfer_id != pending_paste_id_) {
        sink_.push(ve::Info{dil::cevir_ileti(result.text)});
        return;
    }
    pending_paste_.reset();
    if (!result.ok) {
        sink_.push(ve::Info{dil::cevir_ileti(result.text)});
        return;
    }
    const std::optional<proto::KeyCode> held = held_paste_modifier();
    auto typing = paste_shortcut_task(messages_, held, held.value_or(paste_modifiers_[0]));
    (void)rt::spawn(executor_, std::move(typing));
    sink_.push(ve::Info{std::string(dil::cevir("Dosyalar kopyalandı ve yapıştırıldı"))});
}

void SessionLoop::set_audio(bool system, bool microphone) {
    audio_touched_ = true;
    apply_audio(system && perms_.audio_out, microphone && perms_.audio_in);
}

void SessionLoop::permissions_changed() {
    const bool withdrawn = (system_sound_ && !perms_.audio_out) || (microphone_ && !perms_.audio_in);
    if (withdrawn) {
        apply_audio(system_sound_ && perms_.audio_out, microphone_ && perms_.audio_in);
    } else if (!system_sound_ && play_audio_ && perms_.audio_out && !audio_touched_) {
        audio_touched_ = true;
        apply_audio(true, false);
    }
}

void SessionLoop::apply_audio(bool system, bool microphone) {
    if (system) file_log_->mark_used(Feature::audio_out);
    if (microphone) file_log_->mark_used(Feature::audio_in);
    features_->set_playback(system);
    system_sound_ = system;
    microphone_ = microphone;
    if (protocol_ >= protocol_audio_request) queue(vm::AudioRequest{system, microphone});
    features_->report_audio(system, microphone);
}

// The sources in a random order of their own for this turn.
std::vector<Source> shuffled_sources(bool clipboard_open) {
    std::vector<Source> order{commands_source, host_source};
    if (clipboard_open) order.push_back(clipboard_source);
    for (std::size_t i = order.size() - 1; i > 0; --i) {
        std::swap(order[i], order[config::random_uniform(static_cast<std::uint32_t>(i + 1))]);
    }
    return order;
}

template <std::size_t Index, class T>
std::optional<Arrival> polled(rt::mpsc::Receiver<T>& receiver) {
    auto taken = receiver.try_recv();
    if (taken) return Arrival(std::in_place_index<Index>, std::move(*taken));
    if (taken.error() == rt::RecvError::closed) return Arrival(std::in_place_index<Index>, std::nullopt);
    return std::nullopt;
}

// The next item of any source; when several are ready, the one a random
// order looks at first. Waiting takes nothing from the sources that lose.
rt::awaitable<Arrival> next_arrival(CommandReceiver& commands, rt::mpsc::Receiver<ClipboardChange>& clipboard,
                                    bool clipboard_open, rt::mpsc::Receiver<HostRead>& host) {
    for (const Source source : shuffled_sources(clipboard_open)) {
        std::optional<Arrival> ready = source == commands_source    ? polled<commands_source>(commands)
                                       : source == clipboard_source ? polled<clipboard_source>(clipboard)
                                                                    : polled<host_source>(host);
        if (ready) co_return std::move(*ready);
    }
    const auto as_arrival = []<class T>(T& item) { return Arrival(std::move(item)); };
    auto command = commands.recv();
    auto read = host.recv();
    if (!clipboard_open) {
        auto first = co_await rt::first_of(std::move(command), std::move(read));
        co_return std::visit(as_arrival, first);
    }
    auto change = clipboard.recv();
    auto first = co_await rt::first_of(std::move(command), std::move(change), std::move(read));
    co_return std::visit(as_arrival, first);
}

// Returns once the host's messages end: after a `Goodbye`, the host ending
// its side of the control stream says it has taken it. What comes before
// is left unread.
rt::awaitable<void> host_messages_end(rt::mpsc::Receiver<HostRead>& host) {
    for (;;) {
        std::optional<HostRead> read = co_await host.recv();
        if (!read || !*read) co_return;
    }
}

// Why the host's messages stopped: the connection's own close reason when
// it has one, else the failed read.
rt::awaitable<std::string> read_failure_text(quic::Connection connection, Error error) {
    auto settling = net::settled_close(std::move(connection));
    auto closed = co_await std::move(settling);
    if (closed) co_return closed->error.full_text();
    co_return dil::bicimle(dil::cevir("Bağlantı koptu: {}"), {error.full_text()});
}

// The record as the session's start knows it; its end fills in the rest.
gunluk::Kayit first_record(const EstablishedSession& session, std::uint64_t id, std::uint64_t started) {
    const config::ConnectTarget& target = session.target;
    gunluk::Kayit record;
    record.id = id;
    record.rol = "izleyici";
    record.baslangic = started;
    record.cihaz = session.accepted.host.name;
    record.fp = session.accepted.fingerprint;
    record.hedef =
        target.kind == config::ConnectTarget::Kind::Id ? proto::cihaz_id_bicimle(target.text) : target.text;
    record.yol = session.route.label;
    record.destek = session.accepted.support_label;
    return record;
}

}  // namespace

quic::Task<Result<std::string>> run_session(EstablishedSession session, CommandReceiver& commands, EventSink sink,
                                            std::shared_ptr<ViewerShared> shared,
                                            std::shared_ptr<const ViewerServices> services) {
    const auto executor = co_await rt::asio::this_coro::executor;
    quic::Connection connection = session.route.connection;

    net::ControlWriter<proto::ViewerMsg> writer(executor, std::move(session.accepted.control.send));
    ViewerMsgSender messages = writer.messages();

    auto file_log = std::make_shared<gunluk::SessionFileLog>();
    auto paste_failed = std::make_shared<std::atomic<bool>>(false);
    SessionContext context{.connection = connection,
                           .messages = messages,
                           .sink = sink,
                           .file_log = file_log,
                           .paste_failed = paste_failed,
                           .audio_level = session.options.audio_level};
    std::shared_ptr<SessionFeatures> features =
        services ? services->start(std::move(context)) : std::make_shared<SessionFeatures>(std::move(context));

    auto [frames, frame_receiver] = rt::mpsc::unbounded<ReceivedFrame>();
    auto counters = std::make_shared<VideoCounters>();
    // A refused thread ends the process through the fatal report.
    start_decode_thread(std::move(frame_receiver), messages, counters, shared, sink.repaint);

    auto [clipboard_changes, clipboard] = rt::mpsc::unbounded<ClipboardChange>();
    bool watcher_running = false;
    if (session.options.share_clipboard) {
        watcher_running = features->start_clipboard_watcher(std::move(clipboard_changes));
    } else {
        const ClipboardChangeSender unused = std::move(clipboard_changes);
    }

    auto accepting = viewer_stream_acceptor(connection, std::move(frames), counters, features);
    (void)rt::spawn(executor, std::move(accepting));

    auto round_trip = std::make_shared<RoundTripCell>(0);
    auto stream_size = std::make_shared<StreamSizeCell>();
    auto ticking = viewer_stats_task(connection, messages, counters, stream_size, round_trip, sink);
    (void)rt::spawn(executor, std::move(ticking));

    features->set_volume(clamped_volume(session.options.audio_level));

    gunluk::Kayit record = first_record(session, config::random_u64(), config::unix_now());

    auto [host_reads, host] = rt::mpsc::unbounded<HostRead>();
    auto reading = read_host_messages(std::move(session.accepted.control.recv), std::move(host_reads));
    (void)rt::spawn(executor, std::move(reading));

    SessionLoop loop(executor, session, std::move(messages), sink, features, file_log, paste_failed, stream_size,
                     round_trip, watcher_running);
    bool clipboard_open = true;
    std::string end_text;
    for (;;) {
        auto waiting = next_arrival(commands, clipboard, clipboard_open, host);
        Arrival arrival = co_await std::move(waiting);
        if (auto* command = std::get_if<commands_source>(&arrival)) {
            const bool closed = !command->has_value();
            if (closed || loop.command(std::move(**command)) == SessionLoop::Next::say_goodbye) {
                loop.say_goodbye();
                auto answering = host_messages_end(host);
                (void)co_await rt::timeout(goodbye_grace, std::move(answering));
                end_text = std::string(dil::cevir("Bağlantı kapatıldı"));
                break;
            }
        } else if (auto* change = std::get_if<clipboard_source>(&arrival)) {
            if (*change) {
                loop.clipboard(std::move(**change));
            } else {
                clipboard_open = false;
            }
        } else {
            auto& read = std::get<host_source>(arrival);
            if (!read || !*read) {
                // The reader passes its failure on before it ends.
                Error failure = read ? std::move(read->error()) : Error("bağlantı kapatıldı");
                auto explaining = read_failure_text(connection, std::move(failure));
                end_text = co_await std::move(explaining);
                break;
            }
            if (auto ended = loop.host_message(std::move(**read))) {
                end_text = std::move(*ended);
                break;
            }
        }
    }

    auto draining = writer.drain(writer_drain_limit);
    if (co_await std::move(draining) == net::DrainEnd::cut_short) {
        log::debug(log_target, "oturumun son iletileri süresinde gönderilemedi");
    }
    connection.close(0, "bye");

    gunluk::complete_record(record, *file_log, end_text);
    // The log is a file another process may keep locked.
    auto storing = rt::run_blocking_for(
        record_write_wait, [settings = config::clone_config(session.settings), record = std::move(record)]() mutable {
            gunluk::gunluge_yaz(settings, std::move(record));
        });
    (void)co_await std::move(storing);
    co_return end_text;
}

}  // namespace norvale::viewer
