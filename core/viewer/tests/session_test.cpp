// The viewer's session loop over a real QUIC connection on 127.0.0.1: the
// test plays the host on the control stream and the window on the command
// and event channels, and a recording feature set stands in for the
// clipboard, file and audio modules.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/overloaded.hpp"
#include "core/dil/dil.hpp"
#include "core/gunluk/gunluk.hpp"
#include "core/viewer/session.hpp"
#include "core/viewer/stats.hpp"
#include "core/viewer/tests/described_events.hpp"
#include "proto/frame.hpp"
#include "rt/runtime.hpp"
#include "rt/task.hpp"
#include "rt/time.hpp"
#include "tests/support/checked.hpp"
#include "tests/support/eventually_async.hpp"
#include "tests/support/quic_loopback.hpp"
#include "tests/support/temp_home.hpp"

namespace norvale::viewer {
namespace {

using namespace std::chrono_literals;
namespace hm = proto::host_msg;
namespace vm = proto::viewer_msg;
namespace vc = viewer_command;
namespace ve = viewer_event;
using proto::KeyCode;
using testing::checked;
using testing::describe;
using testing::eventually_async;
using Clock = std::chrono::steady_clock;

// The host's answer once the pasted files of transfer `id` lie on its clipboard.
proto::HostMsg on_clipboard(std::uint64_t id) {
    return hm::TransferResult{id, true, "Dosyalar uzak panoya kopyalandı; yapıştırabilirsiniz"};
}

// Request ids the recording queue claims as its own.
constexpr std::uint64_t queue_request = 99;

// What the session asked of its features, in order.
struct FeatureLog {
    std::mutex mutex;
    std::vector<std::string> calls;
    std::vector<std::vector<ClipboardEntry>> pastes;  // files of each paste upload
    std::vector<std::uint64_t> transfer_ids;          // of each upload, sent or pasted
    std::vector<quic::RecvStream> streams;            // handed-over host streams
    std::optional<ClipboardChangeSender> watcher;
    bool fail_pastes = false;

    void add(std::string call) {
        std::lock_guard lock(mutex);
        calls.push_back(std::move(call));
    }
    std::vector<std::string> taken_calls() {
        std::lock_guard lock(mutex);
        return std::exchange(calls, {});
    }
};

class RecordingFeatures : public SessionFeatures {
public:
    RecordingFeatures(SessionContext context, std::shared_ptr<FeatureLog> log)
        : SessionFeatures(std::move(context)), log_(std::move(log)) {}

    bool start_clipboard_watcher(ClipboardChangeSender changes) override {
        std::lock_guard lock(log_->mutex);
        log_->watcher = std::move(changes);
        return true;
    }
    void set_clipboard_text(std::string text) override { log_->add("clipboard " + text); }
    void send_files(std::vector<ClipboardEntry> files, bool send, std::uint64_t transfer_id) override {
        {
            std::lock_guard lock(log_->mutex);
            log_->transfer_ids.push_back(transfer_id);
        }
        if (send) {
            log_->add(fmt::format("send {}", fmt::join(files, ",")));
            return;
        }
        std::lock_guard lock(log_->mutex);
        log_->pastes.push_back(std::move(files));
        if (log_->fail_pastes) context().paste_failed->store(true);
    }
    void clipboard_files_stream(quic::RecvStream stream) override { keep("clipboard stream", std::move(stream)); }
    void download_stream(quic::RecvStream stream) override { keep("download stream", std::move(stream)); }
    void queue_command(kuyruk::KuyrukKomutu command) override { log_->add(fmt::format("queue {}", command.index())); }
    bool offer_listing(const hm::DirListing& listing) override { return listing.request_id == queue_request; }
    bool offer_request_result(const hm::RequestResult& result) override { return result.request_id == queue_request; }
    void set_volume(float level) override { log_->add(fmt::format("volume {}", level)); }
    void set_playback(bool on) override { log_->add(fmt::format("playback {}", on)); }
    void report_audio(bool system_sound, bool microphone) override {
        log_->add(fmt::format("report {} {}", system_sound, microphone));
    }

private:
    void keep(std::string call, quic::RecvStream stream) {
        std::lock_guard lock(log_->mutex);
        log_->calls.push_back(std::move(call));
        log_->streams.push_back(std::move(stream));
    }

    std::shared_ptr<FeatureLog> log_;
};

class RecordingServices : public ViewerServices {
public:
    explicit RecordingServices(std::shared_ptr<FeatureLog> log) : log_(std::move(log)) {}
    quic::Task<Result<Route>> reach_by_id(config::Config, config::ConnectTarget, EventSink) const override {
        co_return fail("not used here");
    }
    std::shared_ptr<SessionFeatures> start(SessionContext context) const override {
        return std::make_shared<RecordingFeatures>(std::move(context), log_);
    }

private:
    std::shared_ptr<FeatureLog> log_;
};

struct SessionSetup {
    ViewerOptions options;
    proto::Platform os = proto::Platform::Windows;
    config::ConnectTarget target{config::ConnectTarget::Kind::address, "127.0.0.1:24318"};
};

// A running session with the test as its host and window.
struct Session {
    testing::QuicLoopback net;
    quic::BiStream host;  // the host's end of the control stream
    CommandSender commands;
    CommandReceiver command_receiver;  // lent to the session
    EventReceiver events;
    std::shared_ptr<FeatureLog> features = std::make_shared<FeatureLog>();
    std::optional<rt::JoinHandle<Result<std::string>>> running;
    int markers = 0;

    Session(testing::QuicLoopback loopback, std::pair<CommandSender, CommandReceiver> command_channel,
            std::pair<EventSender, EventReceiver>& event_channel)
        : net(std::move(loopback)),
          commands(std::move(command_channel.first)),
          command_receiver(std::move(command_channel.second)),
          events(std::move(event_channel.second)) {}

    void command(ViewerCommand command) const { commands.send(std::move(command)); }
    void key(KeyCode key, bool pressed) const { command(vc::Input{proto::input::Key{key, pressed}}); }

    // Encodes `message` at once. (g++ 12 mishandles temporaries in a
    // full-expression with a co_await: callers name the message.)
    rt::awaitable<void> send(const proto::HostMsg& message) {
        return checked_write(proto::write_host_msg(host.send, message));
    }
    static rt::awaitable<void> checked_write(rt::awaitable<Result<void>> writing) {
        checked(co_await std::move(writing));
    }

    // The viewer's next message but its pings; fails after 5 s.
    rt::awaitable<proto::ViewerMsg> next_message() {
        for (;;) {
            auto reading = proto::read_viewer_msg(host.recv);
            proto::ViewerMsg message = checked(co_await rt::timeout(5s, std::move(reading)));
            if (!std::holds_alternative<vm::Ping>(message)) co_return message;
        }
    }

    // The events the session pushes until it has handled everything sent so
    // far on the control stream, statistics left out.
    rt::awaitable<std::vector<std::string>> events_so_far() {
        const std::string marker = fmt::format("işaret {}", ++markers);
        const proto::HostMsg notice = hm::Notice{marker};
        co_await send(notice);
        std::vector<std::string> seen;
        for (;;) {
            auto receiving = events.recv();
            auto event = checked(co_await rt::timeout(5s, std::move(receiving)));
            if (!event) throw std::runtime_error("the event channel closed");
            if (std::holds_alternative<ve::FrameStats>(*event)) continue;
            std::string line = describe(*event);
            if (line == "Info " + marker) co_return seen;
            seen.push_back(std::move(line));
        }
    }

    // Waits until the session has handled every command sent so far: a key
    // frame request goes last and its message is awaited.
    rt::awaitable<std::vector<proto::ViewerMsg>> messages_so_far() {
        command(vc::RequestKeyframe{});
        std::vector<proto::ViewerMsg> got;
        for (;;) {
            proto::ViewerMsg message = co_await next_message();
            if (std::holds_alternative<vm::KeyframeRequest>(message)) co_return got;
            got.push_back(std::move(message));
        }
    }

    // Why the viewer's messages stopped; what comes before is skipped.
    rt::awaitable<std::string> end_of_messages() {
        for (;;) {
            auto reading = proto::read_viewer_msg(host.recv);
            const Result<proto::ViewerMsg> message = co_await rt::timeout(5s, std::move(reading));
            if (!message) co_return message.error().full_text();  // "zaman aşımı" when nothing ends them
        }
    }

    rt::awaitable<std::string> end_text() {
        auto joining = running->join();
        co_return checked(co_await rt::timeout(5s, std::move(joining)));
    }

    // Ends a session the test left running.
    rt::awaitable<void> finish() {
        if (!running) co_return;
        command(vc::Disconnect{});
        (void)co_await end_text();
    }
};

SessionSetup with_clipboard() {
    SessionSetup setup;
    setup.options.share_clipboard = true;
    return setup;
}

// Returns once the session's loop runs.
rt::awaitable<std::unique_ptr<Session>> start_session(config::DataDir home, SessionSetup setup) {
    auto loopback = checked(co_await testing::connect_quic_loopback());
    auto event_channel = rt::mpsc::unbounded<ViewerEvent>();
    auto session = std::make_unique<Session>(std::move(loopback), rt::mpsc::unbounded<ViewerCommand>(), event_channel);

    // The authentication phase has opened the control stream and written on it.
    auto control = checked(co_await session->net.viewer.open_bi());
    checked(co_await proto::write_viewer_msg(control.send, vm::StartVideo{setup.options.video}));
    session->host = checked(co_await session->net.host.accept_bi());
    (void)checked(co_await proto::read_viewer_msg(session->host.recv));

    EstablishedSession established{
        .route = {session->net.viewer, "doğrudan IP (127.0.0.1:24318)"},
        .accepted = {.control = std::move(control),
                     .fingerprint = "0011-2233-4455-6677",
                     .host = {.name = "ofis-pc", .os = setup.os, .displays = {}, .note = ""},
                     .support_label = "Kurum desteği: Ayşe (Destek)"},
        .settings = config::Config{},
        .home = std::move(home),
        .target = setup.target,
        .options = setup.options,
    };
    const auto executor = co_await rt::asio::this_coro::executor;
    auto running = run_session(std::move(established), session->command_receiver,
                               EventSink{std::move(event_channel.first), nullptr}, std::make_shared<ViewerShared>(),
                               std::make_shared<RecordingServices>(session->features));
    session->running.emplace(rt::spawn(executor, std::move(running)));
    (void)co_await session->messages_so_far();
    co_return session;
}

// Every session test keeps its session log in a private data directory.
class ViewerSessionTest : public testing::TempHome {
protected:
    void run(std::function<rt::awaitable<void>()> test) {
        rt::Runtime runtime({.worker_threads = 2, .blocking_threads = 1});
        const Result<void> outcome = runtime.block_on(test());
        EXPECT_TRUE(outcome.has_value()) << outcome.error().full_text();
    }
};

// The host's messages reach the rules over the control stream, and the
// transfer queue's answers to its own requests go to it, never the window.
TEST_F(ViewerSessionTest, HostMessagesReachTheWindowAndTheQueueTakesItsOwnAnswers) {
    struct Case {
        proto::HostMsg message;
        std::vector<std::string> events;
    };
    const std::vector<Case> cases = {
        {hm::StreamSize{640, 480, 1}, {"StreamSize 640x480 1"}},
        {hm::ClipboardText{"uzak metin"}, {"RemoteClipboardFiles none"}},
        {hm::DirListing{.request_id = 1, .path = "/", .parent = "", .entries = {}, .roots = {}, .writable = false},
         {"DirectoryListing 1"}},
        {hm::DirListing{
             .request_id = queue_request, .path = "/", .parent = "", .entries = {}, .roots = {}, .writable = false},
         {}},
        {hm::RequestResult{2, false, "Klasör okunamadı"}, {"RequestRefused 0 Klasör okunamadı"}},
        {hm::RequestResult{queue_request, false, "Klasör okunamadı"}, {}},
    };
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, with_clipboard());
        auto s = co_await std::move(starting);
        for (const Case& c : cases) {
            co_await s->send(c.message);
            const auto shown = co_await s->events_so_far();
            EXPECT_EQ(shown, c.events) << "host message " << c.message.index();
        }
        EXPECT_THAT(s->features->taken_calls(), ::testing::Contains(std::string("clipboard uzak metin")));
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, WithoutAClipboardWatcherTheHostsClipboardIsNotFollowed) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        const proto::HostMsg text = hm::ClipboardText{"uzak metin"};
        const proto::HostMsg files = hm::ClipboardFilesOffer{{"a.txt"}, 1};
        co_await s->send(text);
        co_await s->send(files);
        const auto shown = co_await s->events_so_far();
        EXPECT_EQ(shown, std::vector<std::string>{"RemoteClipboardFiles none"});
        EXPECT_THAT(s->features->taken_calls(),
                    ::testing::Not(::testing::Contains(std::string("clipboard uzak metin"))));
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, EachCommandGoesToTheHostAsItsMessage) {
    const proto::VideoSettings video{
        .display = 1, .max_fps = 30, .quality = proto::Quality::High, .max_width = 1920, .show_cursor = true};
    struct Case {
        ViewerCommand command;
        std::vector<proto::ViewerMsg> messages;
    };
    const std::vector<Case> cases = {
        {vc::Input{proto::input::PointerMove{0.25F, 0.5F}}, {vm::Input{proto::input::PointerMove{0.25F, 0.5F}}}},
        {vc::UpdateVideo{video}, {vm::UpdateVideo{video}}},
        {vc::Resize{1600, 900}, {vm::Resize{1600, 900}}},
        {vc::SetAudio{true, true}, {vm::AudioRequest{true, true}}},
        {vc::SendFiles{{"/home/a.txt", "/home/b"}}, {}},
        {vc::Queue{kuyruk::komut::Listele{"/"}}, {}},
    };
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        const proto::HostMsg info = hm::HostInfo{5, true};
        co_await s->send(info);
        (void)co_await s->events_so_far();
        for (const Case& c : cases) {
            s->command(c.command);
            const auto sent = co_await s->messages_so_far();
            EXPECT_EQ(sent, c.messages) << "command " << c.command.index();
        }
        EXPECT_THAT(s->features->taken_calls(), ::testing::IsSupersetOf(std::vector<std::string>{
                                                    "send /home/a.txt,/home/b", "queue 0", "report true true"}));
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, TheVolumeIsClampedToZeroToOneAndAHalf) {
    run([&]() -> rt::awaitable<void> {
        SessionSetup setup;
        setup.options.audio_level = 2.0F;
        auto starting = start_session(home_dir, setup);
        auto s = co_await std::move(starting);
        for (const float level : {2.0F, -1.0F, 0.7F}) s->command(vc::SetVolume{level});
        (void)co_await s->messages_so_far();
        EXPECT_EQ(s->features->taken_calls(),
                  (std::vector<std::string>{"volume 1.5", "volume 1.5", "volume 0", "volume 0.7"}));
        co_await s->finish();
    });
}

// Ctrl+V (Meta+V on macOS) with local clipboard files copies the files to
// the host first and types the shortcut there once they have arrived.
TEST_F(ViewerSessionTest, APasteOfLocalFilesIsHeldBackUntilTheHostHasThem) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, with_clipboard());
        auto s = co_await std::move(starting);
        s->features->watcher->send(clipboard_change::Files{{"/home/rapor.pdf"}});
        co_await rt::sleep(200ms);  // the clipboard is a source of its own

        s->key(KeyCode::ControlLeft, true);
        s->key(KeyCode::V, true);
        s->key(KeyCode::V, false);
        s->key(KeyCode::V, true);  // again while the upload runs
        s->key(KeyCode::V, false);
        const std::vector<proto::ViewerMsg> before_answer = co_await s->messages_so_far();
        EXPECT_EQ(before_answer,
                  (std::vector<proto::ViewerMsg>{vm::Input{proto::input::Key{KeyCode::ControlLeft, true}}}));
        EXPECT_EQ(s->features->pastes, std::vector<std::vector<ClipboardEntry>>{{"/home/rapor.pdf"}});
        const std::vector<std::string> shown = co_await s->events_so_far();
        EXPECT_EQ(shown, std::vector<std::string>{"Info Dosyalar karşı tarafa kopyalanıyor; bitince yapıştırılacak"});

        // The user still holds Control: only V goes down and up.
        const auto answered = Clock::now();
        co_await s->send(on_clipboard(s->features->transfer_ids.back()));
        const auto v_down = co_await s->next_message();
        EXPECT_EQ(v_down, proto::ViewerMsg(vm::Input{proto::input::Key{KeyCode::V, true}}));
        EXPECT_GE(Clock::now() - answered, 400ms);
        const auto v_up = co_await s->next_message();
        EXPECT_EQ(v_up, proto::ViewerMsg(vm::Input{proto::input::Key{KeyCode::V, false}}));
        const auto shown_after = co_await s->events_so_far();
        EXPECT_EQ(shown_after, std::vector<std::string>{"Info Dosyalar kopyalandı ve yapıştırıldı"});

        // The list is forgotten: the shortcut is keys again.
        s->key(KeyCode::V, true);
        s->key(KeyCode::V, false);
        s->key(KeyCode::ControlLeft, false);
        const auto sent_after = co_await s->messages_so_far();
        EXPECT_EQ(sent_after, (std::vector<proto::ViewerMsg>{
                                  vm::Input{proto::input::Key{KeyCode::V, true}},
                                  vm::Input{proto::input::Key{KeyCode::V, false}},
                                  vm::Input{proto::input::Key{KeyCode::ControlLeft, false}},
                              }));
        EXPECT_EQ(s->features->pastes.size(), 1u);
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, ThePasteShortcutPressesTheModifierItselfWhenTheUserLetGo) {
    run([&]() -> rt::awaitable<void> {
        SessionSetup setup = with_clipboard();
        setup.os = proto::Platform::MacOs;
        auto starting = start_session(home_dir, setup);
        auto s = co_await std::move(starting);
        s->features->watcher->send(clipboard_change::Files{{"/home/a.png"}});
        co_await rt::sleep(200ms);
        s->key(KeyCode::MetaRight, true);
        s->key(KeyCode::V, true);
        s->key(KeyCode::V, false);
        s->key(KeyCode::MetaRight, false);
        (void)co_await s->messages_so_far();
        EXPECT_EQ(s->features->pastes.size(), 1u);

        co_await s->send(on_clipboard(s->features->transfer_ids.back()));
        std::vector<proto::ViewerMsg> typed;
        for (int i = 0; i < 4; ++i) typed.push_back(co_await s->next_message());
        EXPECT_EQ(typed, (std::vector<proto::ViewerMsg>{
                             vm::Input{proto::input::Key{KeyCode::MetaLeft, true}},
                             vm::Input{proto::input::Key{KeyCode::V, true}},
                             vm::Input{proto::input::Key{KeyCode::V, false}},
                             vm::Input{proto::input::Key{KeyCode::MetaLeft, false}},
                         }));
        co_await s->finish();
    });
}

// The features' report of a failed upload reaches the rules: the next
// paste uploads the list again.
TEST_F(ViewerSessionTest, AFailedPasteUploadIsTriedAgain) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, with_clipboard());
        auto s = co_await std::move(starting);
        s->features->fail_pastes = true;
        s->features->watcher->send(clipboard_change::Files{{"/home/a"}});
        co_await rt::sleep(200ms);
        s->key(KeyCode::ControlRight, true);
        for (int i = 0; i < 2; ++i) {
            s->key(KeyCode::V, true);
            s->key(KeyCode::V, false);
        }
        (void)co_await s->messages_so_far();
        EXPECT_EQ(s->features->pastes, (std::vector<std::vector<ClipboardEntry>>{{"/home/a"}, {"/home/a"}}));
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, TheWindowLeavingSaysGoodbyeAndClosesWithBye) {
    for (const bool drop_channel : {false, true}) {
        run([&]() -> rt::awaitable<void> {
            auto starting = start_session(home_dir, SessionSetup{});
            auto s = co_await std::move(starting);
            if (drop_channel) {
                const CommandSender dropped = std::move(s->commands);
            } else {
                s->command(vc::Disconnect{});
            }
            const auto last = co_await s->next_message();
            EXPECT_EQ(last, proto::ViewerMsg(vm::Goodbye{}));
            // The stream ends in order before the close, though the
            // features and the decode thread still hold their senders.
            const std::string after = co_await s->end_of_messages();
            EXPECT_EQ(after, "akış erken bitti");
            const auto text = co_await s->end_text();
            EXPECT_EQ(text, "Bağlantı kapatıldı");
            auto closing = s->net.host.closed();
            const quic::ConnectionClose closed = co_await std::move(closing);
            EXPECT_EQ(closed.kind, quic::ConnectionClose::Kind::application);
            EXPECT_EQ(closed.code, 0u);
            EXPECT_EQ(closed.reason, "bye");
        });
    }
}

TEST_F(ViewerSessionTest, TheHostEndingTheSessionGivesItsTextOrItsCloseReason) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        const proto::HostMsg closing = hm::SpareText{"Host bağlantıyı sonlandırdı"};
        co_await s->send(closing);
        const auto text = co_await s->end_text();
        EXPECT_EQ(text, "Host bağlantıyı sonlandırdı");
    });
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        s->net.host.close(1, "Host bağlantıyı sonlandırdı");
        const std::string text = co_await s->end_text();
        auto closing = s->net.viewer.closed();
        const quic::ConnectionClose closed = co_await std::move(closing);
        EXPECT_EQ(text, closed.error.full_text());
        EXPECT_THAT(text, ::testing::HasSubstr(std::string("Host bağlantıyı sonlandırdı")));
    });
}

TEST_F(ViewerSessionTest, TheSessionRecordIsWrittenForTheViewer) {
    struct Case {
        config::ConnectTarget target;
        std::string hedef;
    };
    const std::vector<Case> cases = {
        {{config::ConnectTarget::Kind::id, "123456789"}, "123 456 789"},
        {{config::ConnectTarget::Kind::address, "127.0.0.1:24318"}, "127.0.0.1:24318"},
    };
    for (const Case& c : cases) {
        run([&]() -> rt::awaitable<void> {
            SessionSetup setup;
            setup.target = c.target;
            auto starting = start_session(home_dir, setup);
            auto s = co_await std::move(starting);
            s->command(vc::Input{proto::input::PointerMove{0.5F, 0.5F}});
            co_await s->finish();
        });
        const std::vector<gunluk::Kayit> log = gunluk::gunlugu_yukle(home_dir);
        ASSERT_EQ(log.size(), 1u);
        const gunluk::Kayit& record = log.front();
        EXPECT_EQ(record.rol, "izleyici");
        EXPECT_EQ(record.hedef, c.hedef);
        EXPECT_EQ(record.cihaz, "ofis-pc");
        EXPECT_EQ(record.fp, "0011-2233-4455-6677");
        EXPECT_EQ(record.yol, "doğrudan IP (127.0.0.1:24318)");
        EXPECT_EQ(record.sonuc, "Bağlantı kapatıldı");
        EXPECT_EQ(record.destek, "Kurum desteği: Ayşe (Destek)");
        EXPECT_EQ(record.ozellikler, (std::vector<std::string>{"ekran", "denetim"}));
        EXPECT_LE(record.sure, 5u);
        EXPECT_NE(record.baslangic, 0u);
        gunluk::gunlugu_sil(home_dir);
    }
}

TEST_F(ViewerSessionTest, APongSetsTheRoundTripTheStatisticsReport) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        // The host echoes a Ping stamped 250 ms ago.
        const std::uint64_t stamp = process_clock_us();
        co_await rt::sleep(250ms);
        const proto::HostMsg pong = hm::Pong{stamp};
        co_await s->send(pong);
        for (;;) {
            auto receiving = s->events.recv();
            auto event = checked(co_await rt::timeout(5s, std::move(receiving)));
            if (!event) throw std::runtime_error("the event channel closed");
            if (const auto* stats = std::get_if<ve::FrameStats>(&*event)) {
                EXPECT_GE(stats->rtt_ms, 250.0F);
                EXPECT_LT(stats->rtt_ms, 2000.0F);
                break;
            }
        }
        co_await s->finish();
    });
}

TEST_F(ViewerSessionTest, TheAcceptorHandsOnClipboardFilesAndDownloadsAndDropsOtherKinds) {
    run([&]() -> rt::awaitable<void> {
        auto starting = start_session(home_dir, SessionSetup{});
        auto s = co_await std::move(starting);
        auto empty = checked(co_await s->net.host.open_uni());
        checked(co_await empty.finish());
        std::vector<quic::SendStream> opened;
        for (const std::uint8_t kind : {0, 3, 4, 6, 2, 5}) {
            auto stream = checked(co_await s->net.host.open_uni());
            const std::array<std::uint8_t, 2> bytes{kind, static_cast<std::uint8_t>(0x10 + kind)};
            checked(co_await stream.write_all(bytes));
            opened.push_back(std::move(stream));
        }
        auto handed = eventually_async([&] {
            std::lock_guard lock(s->features->mutex);
            return s->features->streams.size() >= 2;
        });
        const bool got_streams = co_await std::move(handed);
        EXPECT_TRUE(got_streams);
        EXPECT_EQ(s->features->taken_calls(),
                  (std::vector<std::string>{"volume 1", "clipboard stream", "download stream"}));
        for (std::size_t i = 0; i < s->features->streams.size(); ++i) {
            std::array<std::uint8_t, 1> after_kind{};
            checked(co_await s->features->streams[i].read_exact(after_kind));
            EXPECT_EQ(after_kind[0], i == 0 ? 0x12 : 0x15);
        }
        co_await s->finish();
    });
}

}  // namespace
}  // namespace norvale::viewer
