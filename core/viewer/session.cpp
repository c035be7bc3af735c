#include "core/viewer/session.hpp"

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
#include "core/viewer/session_rules.hpp"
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
namespace fx = session_effect;

constexpr std::string_view log_target = "norvale_core::viewer";
// How long the host has to take the `Goodbye` before the connection closes.
constexpr std::chrono::milliseconds goodbye_grace{100};
constexpr std::chrono::milliseconds writer_drain_limit{200};
// How long the end waits for the session record to be stored.
constexpr std::chrono::seconds record_write_wait{5};

using HostRead = Result<proto::HostMsg>;
using HostReadSender = rt::mpsc::UnboundedSender<HostRead>;

// The loop's three sources, by position; an empty value is a closed channel.
enum Source : std::size_t { commands_source, clipboard_source, host_source };
using Arrival = std::variant<std::optional<ViewerCommand>, std::optional<ClipboardChange>, std::optional<HostRead>>;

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

// What the loop's effects reach: the host, the window, the features and
// the statistics' cells.
struct LoopStart {
    rt::Executor executor;
    ViewerMsgSender messages;
    EventSink sink;
    std::shared_ptr<SessionFeatures> features;
    std::shared_ptr<gunluk::SessionFileLog> file_log;
    std::shared_ptr<std::atomic<bool>> paste_failed;
    std::shared_ptr<StreamSizeCell> stream_size;
    std::shared_ptr<RoundTripCell> round_trip;
};

// The session's rules with the edges their effects go to. Every call
// returns at once: it queues messages, pushes events or starts tasks.
class SessionLoop {
public:
    SessionLoop(LoopStart start, SessionRulesStart rules) : edges_(std::move(start)), rules_(std::move(rules)) {
        carry_out(rules_.start());
    }

    // True when the window let go and the goodbye is queued.
    bool command(ViewerCommand command) {
        return carry_out(rules_.command(std::move(command), *edges_.paste_failed)).leave;
    }
    void clipboard(ClipboardChange change) { carry_out(rules_.clipboard(std::move(change))); }
    // The end text when the message ends the session.
    std::optional<std::string> host_message(proto::HostMsg message);
    void say_goodbye() { carry_out(rules_.leave()); }

private:
    // The transfer queue's answers to its own requests go to it, never to
    // the window.
    bool claimed_by_queue(const proto::HostMsg& message) const;
    const SessionStep& carry_out(const SessionStep& step);
    void carry_out(SessionEffect effect);

    LoopStart edges_;
    SessionRules rules_;
};

std::optional<std::string> SessionLoop::host_message(proto::HostMsg message) {
    if (claimed_by_queue(message)) {
        if (edges_.sink.repaint) edges_.sink.repaint();
        return std::nullopt;
    }
    return carry_out(rules_.host_message(std::move(message), process_clock_us())).end_text;
}

bool SessionLoop::claimed_by_queue(const proto::HostMsg& message) const {
    if (const auto* listing = std::get_if<hm::DirListing>(&message)) return edges_.features->offer_listing(*listing);
    if (const auto* result = std::get_if<hm::RequestResult>(&message)) {
        return edges_.features->offer_request_result(*result);
    }
    return false;
}

const SessionStep& SessionLoop::carry_out(const SessionStep& step) {
    for (const SessionEffect& effect : step.effects) carry_out(effect);
    return step;
}

void SessionLoop::carry_out(SessionEffect effect) {
    SessionFeatures& features = *edges_.features;
    std::visit(
        Overloaded{
            [&](fx::Send& send) { edges_.messages.send(std::move(send.message)); },
            [&](fx::Show& show) {
                if (show.repaint) {
                    edges_.sink.push_and_repaint(std::move(show.event));
                } else {
                    edges_.sink.push(std::move(show.event));
                }
            },
            [&](fx::Repaint&) {
                if (edges_.sink.repaint) edges_.sink.repaint();
            },
            [&](fx::Used& used) { edges_.file_log->mark_used(used.feature); },
            [&](fx::SetClipboardText& text) { features.set_clipboard_text(std::move(text.text)); },
            [&](fx::SendFiles& files) { features.send_files(std::move(files.files), files.send, files.transfer_id); },
            [&](fx::QueueCommand& work) { features.queue_command(std::move(work.command)); },
            [&](fx::SetVolume& volume) { features.set_volume(volume.level); },
            [&](fx::SetPlayback& playback) { features.set_playback(playback.on); },
            [&](fx::ReportAudio& audio) { features.report_audio(audio.system_sound, audio.microphone); },
            [&](fx::TypePaste& paste) {
                auto typing = paste_shortcut_task(edges_.messages, paste.held_modifier, paste.modifier);
                (void)rt::spawn(edges_.executor, std::move(typing));
            },
            [&](fx::StreamSize& size) { edges_.stream_size->set(size.width, size.height); },
            [&](fx::RoundTrip& trip) { edges_.round_trip->store(trip.us, std::memory_order_relaxed); },
        },
        effect);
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
    record.hedef = target.kind == config::ConnectTarget::Kind::id ? proto::cihaz_id_bicimle(target.text) : target.text;
    record.yol = session.route.label;
    record.destek = session.accepted.support_label;
    return record;
}

// The edges before the loop takes them: the features, started with the
// session's context (the plain ones when no services were given), and the
// cells the statistics share with the loop.
LoopStart start_features(rt::Executor executor, quic::Connection connection, ViewerMsgSender messages, EventSink sink,
                         float audio_level, const std::shared_ptr<const ViewerServices>& services) {
    LoopStart edges{.executor = executor,
                    .messages = std::move(messages),
                    .sink = std::move(sink),
                    .features = nullptr,
                    .file_log = std::make_shared<gunluk::SessionFileLog>(),
                    .paste_failed = std::make_shared<std::atomic<bool>>(false),
                    .stream_size = std::make_shared<StreamSizeCell>(),
                    .round_trip = std::make_shared<RoundTripCell>(0)};
    SessionContext context{.connection = std::move(connection),
                           .messages = edges.messages,
                           .sink = edges.sink,
                           .file_log = edges.file_log,
                           .paste_failed = edges.paste_failed,
                           .audio_level = audio_level};
    edges.features =
        services ? services->start(std::move(context)) : std::make_shared<SessionFeatures>(std::move(context));
    return edges;
}

// Starts the thread that decodes the host's video and returns the sender
// the video streams' readers feed it through. A refused thread ends the
// process through the fatal report.
FrameSender start_video(const LoopStart& edges, const std::shared_ptr<VideoCounters>& counters,
                        std::shared_ptr<ViewerShared> shared) {
    auto [frames, frame_receiver] = rt::mpsc::unbounded<ReceivedFrame>();
    start_decode_thread(std::move(frame_receiver), edges.messages, counters, std::move(shared), edges.sink.repaint);
    return std::move(frames);
}

// True when the watcher runs. A session that does not share the clipboard
// drops the sender at once, so that the loop sees that source closed.
bool start_watcher(SessionFeatures& features, bool share_clipboard, ClipboardChangeSender changes) {
    if (share_clipboard) return features.start_clipboard_watcher(std::move(changes));
    const ClipboardChangeSender unused = std::move(changes);
    return false;
}

// The acceptor of the streams the host opens, and the statistics task.
void spawn_stream_tasks(const LoopStart& edges, quic::Connection connection, FrameSender frames,
                        const std::shared_ptr<VideoCounters>& counters) {
    auto accepting = viewer_stream_acceptor(connection, std::move(frames), counters, edges.features);
    (void)rt::spawn(edges.executor, std::move(accepting));
    auto ticking = viewer_stats_task(std::move(connection), edges.messages, counters, edges.stream_size,
                                     edges.round_trip, edges.sink);
    (void)rt::spawn(edges.executor, std::move(ticking));
}

// True when the window let go: its command channel closed, or a command
// ended the session. Either way the goodbye is queued.
bool window_leaves(SessionLoop& loop, std::optional<ViewerCommand> command) {
    if (!command) {
        loop.say_goodbye();
        return true;
    }
    return loop.command(std::move(*command));
}

// Serves the three sources until the session ends, and returns its end
// text. The sources are borrowed for the call.
rt::awaitable<std::string> serve(SessionLoop& loop, CommandReceiver& commands,
                                 rt::mpsc::Receiver<ClipboardChange>& clipboard, rt::mpsc::Receiver<HostRead>& host,
                                 quic::Connection connection) {
    bool clipboard_open = true;
    for (;;) {
        auto waiting = next_arrival(commands, clipboard, clipboard_open, host);
        Arrival arrival = co_await std::move(waiting);
        if (auto* command = std::get_if<commands_source>(&arrival)) {
            if (!window_leaves(loop, std::move(*command))) continue;
            auto answering = host_messages_end(host);
            (void)co_await rt::timeout(goodbye_grace, std::move(answering));
            co_return std::string(dil::cevir("Bağlantı kapatıldı"));
        }
        if (auto* change = std::get_if<clipboard_source>(&arrival)) {
            if (*change) {
                loop.clipboard(std::move(**change));
            } else {
                clipboard_open = false;
            }
            continue;
        }
        auto& read = std::get<host_source>(arrival);
        if (!read || !*read) {
            // The reader passes its failure on before it ends.
            Error failure = read ? std::move(read->error()) : Error("bağlantı kapatıldı");
            auto explaining = read_failure_text(connection, std::move(failure));
            co_return co_await std::move(explaining);
        }
        if (auto ended = loop.host_message(std::move(**read))) co_return std::move(*ended);
    }
}

// Sends what the writer still holds, for a bounded time, then closes the
// connection. The writer is borrowed for the call.
rt::awaitable<void> close_connection(net::ControlWriter<proto::ViewerMsg>& writer, quic::Connection connection) {
    auto draining = writer.drain(writer_drain_limit);
    if (co_await std::move(draining) == net::DrainEnd::cut_short) {
        log::debug(log_target, "oturumun son iletileri süresinde gönderilemedi");
    }
    connection.close(0, "bye");
}

// The log is a file another process may keep locked.
rt::awaitable<void> store_record(config::DataDir home, config::Config settings, gunluk::Kayit record) {
    auto storing = rt::run_blocking_for(record_write_wait, [home = std::move(home), settings = std::move(settings),
                                                            record = std::move(record)]() mutable {
        gunluk::gunluge_yaz(home, settings, std::move(record));
    });
    (void)co_await std::move(storing);
}

}  // namespace

quic::Task<Result<std::string>> run_session(EstablishedSession session, CommandReceiver& commands, EventSink sink,
                                            std::shared_ptr<ViewerShared> shared,
                                            std::shared_ptr<const ViewerServices> services) {
    const auto executor = co_await rt::asio::this_coro::executor;
    quic::Connection connection = session.route.connection;
    net::ControlWriter<proto::ViewerMsg> writer(executor, std::move(session.accepted.control.send));
    LoopStart edges =
        start_features(executor, connection, writer.messages(), std::move(sink), session.options.audio_level, services);
    const std::shared_ptr<gunluk::SessionFileLog> file_log = edges.file_log;
    auto counters = std::make_shared<VideoCounters>();
    FrameSender frames = start_video(edges, counters, std::move(shared));
    auto [clipboard_changes, clipboard] = rt::mpsc::unbounded<ClipboardChange>();
    const bool watcher_running =
        start_watcher(*edges.features, session.options.share_clipboard, std::move(clipboard_changes));
    spawn_stream_tasks(edges, connection, std::move(frames), counters);
    SessionLoop loop(std::move(edges), {.host_os = session.accepted.host.os,
                                        .play_audio = session.options.play_audio,
                                        .watcher_running = watcher_running,
                                        .audio_level = session.options.audio_level,
                                        .new_transfer_id = [] { return config::random_u64(); }});
    gunluk::Kayit record = first_record(session, config::random_u64(), config::unix_now());

    auto [host_reads, host] = rt::mpsc::unbounded<HostRead>();
    auto reading = read_host_messages(std::move(session.accepted.control.recv), std::move(host_reads));
    (void)rt::spawn(executor, std::move(reading));
    auto serving = serve(loop, commands, clipboard, host, connection);
    std::string end_text = co_await std::move(serving);

    auto closing = close_connection(writer, connection);
    co_await std::move(closing);
    gunluk::complete_record(record, *file_log, end_text);
    auto storing = store_record(session.home, config::clone_config(session.settings), std::move(record));
    co_await std::move(storing);
    co_return end_text;
}

}  // namespace norvale::viewer
