// An admitted session served by the production runner, against real viewers
// over 127.0.0.1: the permission gate, the answers of the loop and of a host
// without clipboard, file and audio features, the window's permission
// commands, input, video flow, the viewer's streams handed to the features by
// kind, remote restart and the end of the session.
#include "core/host/receive_loop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include "core/gunluk/gunluk.hpp"
#include "proto/frame.hpp"
#include "proto/streams.hpp"
#include "rt/time.hpp"
#include "tests/support/host_harness.hpp"
#include "tests/support/threads.hpp"
#include "tests/support/xvfb.hpp"

namespace norvale::host::testing {
namespace {

namespace vm = proto::viewer_msg;
namespace hm = proto::host_msg;
using norvale::testing::eventually;
using norvale::testing::every_perm;
using norvale::testing::threads_named;

proto::HostMsg notice(std::string text) { return hm::Notice{std::move(text)}; }

quic::Task<Result<void>> send_all(std::shared_ptr<ScriptedViewer> viewer, std::vector<proto::ViewerMsg> messages) {
    for (proto::ViewerMsg& message : messages) {
        auto sent = co_await viewer->send(std::move(message));
        if (!sent) co_return sent;
    }
    co_return Result<void>{};
}

// What the host wrote before it answered Ping `number`; the loop handles
// messages in order, so this is everything the messages before it caused.
quic::Task<Result<std::vector<proto::HostMsg>>> until_pong(std::shared_ptr<ScriptedViewer> viewer,
                                                           std::uint64_t number) {
    auto pinged = co_await viewer->send(vm::Ping{number});
    if (!pinged) co_return std::unexpected(pinged.error());
    std::vector<proto::HostMsg> seen;
    for (;;) {
        auto message = co_await viewer->read();
        if (!message) co_return std::unexpected(message.error());
        if (*message == proto::HostMsg(hm::Pong{number})) co_return seen;
        seen.push_back(std::move(*message));
    }
}

bool has_call(const norvale::testing::InputScript& script, std::string_view start) {
    for (const std::string& call : script.calls()) {
        if (call.starts_with(start)) return true;
    }
    return false;
}

class SessionTest : public HostTest {
protected:
    void start_session_host() {
        start([](config::Config& c) { c.perms_unattended = every_perm; });
    }

    // A viewer admitted with `requested`, past the announcements.
    std::shared_ptr<ScriptedViewer> admitted(proto::SessionPerms requested = every_perm) {
        auto viewer_side = viewer();
        ViewerScript script;
        script.password = control().one_time_password();
        script.requested = requested;
        EXPECT_TRUE(handshake(viewer_side, script).accepted.has_value());
        session_id_ = wait_event<host_event::SessionStarted>().session_id;
        EXPECT_TRUE(std::holds_alternative<hm::HostInfo>(*run(viewer_side->read())));
        EXPECT_TRUE(std::holds_alternative<hm::Permissions>(*run(viewer_side->read())));
        return viewer_side;
    }

    std::vector<proto::HostMsg> exchange(const std::shared_ptr<ScriptedViewer>& viewer_side,
                                         std::vector<proto::ViewerMsg> messages) {
        EXPECT_TRUE(run(send_all(viewer_side, std::move(messages))).has_value());
        auto answered = run(rt::timeout(10s, until_pong(viewer_side, ++pings_)));
        EXPECT_TRUE(answered.has_value()) << answered.error().full_text();
        return answered.value_or(std::vector<proto::HostMsg>{});
    }

    std::uint64_t session_id_ = 0;
    std::uint64_t pings_ = 0;
};

const proto::ViewerMsg pointer_move = vm::Input{proto::input::PointerMove{0.5F, 0.25F}};

// Each refused feature is announced once, whatever asks for it and however
// often; a permission the window grants later is obeyed from the next
// message on, and one withdrawn again is refused without a second notice.
TEST_F(SessionTest, RefusalsAreAnnouncedOncePerFeature) {
    start_session_host();
    auto viewer_side = admitted(proto::SessionPerms{.view = true});
    const std::vector<proto::ViewerMsg> refused = {
        pointer_move,
        pointer_move,
        vm::SystemCommand{proto::SystemAction::SecureAttention},
        vm::SystemCommand{proto::SystemAction::Restart},
        vm::ClipboardText{"pano metni"},
        vm::ClipboardFilesRequest{},
        vm::ListDir{1, "/"},
        vm::FileOp{2, proto::file_op::Trash{"/tmp/x"}},
        vm::Download{3, "/tmp/x", 0},
    };
    EXPECT_EQ(exchange(viewer_side, refused),
              (std::vector{notice("Uzak bilgisayar izin vermiyor: fare ve klavye denetimi"),
                           notice("Uzak bilgisayar izin vermiyor: yeniden başlatma"),
                           notice("Uzak bilgisayar izin vermiyor: pano"),
                           notice("Uzak bilgisayar izin vermiyor: uzak dosyalara göz atma")}));
    EXPECT_TRUE(input_script->calls().empty());

    // The window grants input and tries to take viewing away.
    control().set_session_perms(session_id_, proto::SessionPerms{.input = true});
    const proto::SessionPerms granted{.view = true, .input = true};
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(hm::Permissions{granted}));
    const auto changed = wait_event<host_event::PermissionsChanged>();
    EXPECT_EQ(changed.perms, granted);
    EXPECT_EQ(changed.session_id, session_id_);
    const auto audio = wait_event<host_event::AudioState>();
    EXPECT_FALSE(audio.system_sound || audio.microphone);

    EXPECT_TRUE(exchange(viewer_side, {pointer_move}).empty());
    EXPECT_TRUE(eventually([&] { return has_call(*input_script, "move 0.5,0.25"); }));

    control().set_session_perms(session_id_, proto::SessionPerms{.view = true});
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(hm::Permissions{proto::SessionPerms{.view = true}}));
    EXPECT_TRUE(exchange(viewer_side, {pointer_move, pointer_move}).empty());
}

// What the loop answers itself, and what a host without clipboard, file and
// audio features answers in their place.
TEST_F(SessionTest, AnswersWithoutFeatures) {
    start_session_host();
    auto viewer_side =
        admitted(proto::SessionPerms{.view = true, .clipboard = true, .file_browse = true, .audio_out = true});
    struct Row {
        std::string what;
        std::vector<proto::ViewerMsg> sent;
        std::vector<proto::HostMsg> answers;
    };
    const std::vector<Row> rows = {
        {"after the handshake", {vm::Hello{}, vm::AuthConfirm{}}, {}},
        {"no video to acknowledge", {vm::FrameAck{5, 0}, vm::KeyframeRequest{}}, {}},
        {"no clipboard sharing", {vm::ClipboardText{"metin"}}, {}},
        {"nothing copied", {vm::ClipboardFilesRequest{}}, {notice("Uzak panoda dosya yok")}},
        {"no file access", {vm::ListDir{1, "/"}, vm::Download{2, "/etc/hostname", 0}}, {}},
        {"no sound to share",
         {vm::AudioRequest{.system_sound = true, .microphone = true}},
         {notice("Bu bilgisayarda sistem sesi paylaşılamıyor"),
          notice("Uzak bilgisayar izin vermiyor: mikrofonla konuşma")}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        EXPECT_EQ(exchange(viewer_side, row.sent), row.answers);
    }
    EXPECT_EQ(wait_event<host_event::AudioState>().session_id, session_id_);

    ASSERT_TRUE(run(viewer_side->send(vm::TransferResult{7, true, "İzleyici dosyaları aldı"})).has_value());
    EXPECT_EQ(wait_event<host_event::Info>().text, "İzleyici dosyaları aldı");

    // The window's microphone switch finds no microphone to send.
    control().set_session_microphone(session_id_, true);
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(hm::MicrophoneState{false}));
    const auto audio = wait_event<host_event::AudioState>();
    EXPECT_EQ(audio.session_id, session_id_);
    EXPECT_FALSE(audio.system_sound || audio.microphone);
}

// Features plugged in through the host's SessionServices get the allowed
// requests in order, with the usage marks set for the record; the viewer's
// microphone plays from the start only when admitted.
// What the features of every session were asked to do, in order.
struct FeatureCalls {
    void note(std::string call) {
        std::lock_guard lock(mutex);
        list.push_back(std::move(call));
    }
    std::vector<std::string> get() {
        std::lock_guard lock(mutex);
        return list;
    }
    void keep(quic::RecvStream stream) {
        std::lock_guard lock(mutex);
        streams.push_back(std::move(stream));
    }
    std::mutex mutex;
    std::vector<std::string> list;
    std::vector<quic::RecvStream> streams;  // as the features were handed them
};

class RecordingFeatures : public SessionFeatures {
public:
    RecordingFeatures(SessionContext context, std::shared_ptr<FeatureCalls> calls)
        : SessionFeatures(std::move(context)), calls_(std::move(calls)) {}

    void clipboard_text(std::string text) override { calls_->note("clipboard " + text); }
    void clipboard_files_request() override { calls_->note("files"); }
    void file_request(proto::ViewerMsg request) override { calls_->note("file " + std::to_string(request.index())); }
    AudioDevices audio_devices() override { return {.system_sound_possible = true, .output_missing_text = {}}; }
    void set_playback(bool on) override { calls_->note(on ? "playback on" : "playback off"); }
    void report_audio(bool system_sound) override { calls_->note(system_sound ? "sound on" : "sound off"); }
    void file_list_stream(quic::RecvStream stream) override {
        calls_->note("list stream");
        calls_->keep(std::move(stream));
    }
    void upload_stream(quic::RecvStream stream) override {
        calls_->note("upload stream");
        calls_->keep(std::move(stream));
    }

private:
    std::shared_ptr<FeatureCalls> calls_;
};

class RecordingServices : public SessionServices {
public:
    std::shared_ptr<SessionFeatures> start(SessionContext context) const override {
        return std::make_shared<RecordingFeatures>(std::move(context), calls);
    }
    const std::shared_ptr<FeatureCalls> calls = std::make_shared<FeatureCalls>();
};

TEST_F(SessionTest, FeaturesPlugInThroughTheServices) {
    auto services = std::make_shared<RecordingServices>();
    session_services = services;
    start_session_host();
    auto viewer_side = admitted(proto::SessionPerms{
        .view = true, .clipboard = true, .file_browse = true, .audio_out = true, .audio_in = false});
    EXPECT_EQ(exchange(viewer_side, {vm::ClipboardText{"metin"}, vm::ClipboardFilesRequest{}, vm::ListDir{1, "/"},
                                     vm::FileOp{2, proto::file_op::Trash{"/tmp/x"}}, vm::Download{3, "/tmp/x", 0},
                                     vm::AudioRequest{.system_sound = true, .microphone = false}}),
              std::vector<proto::HostMsg>{});
    ASSERT_TRUE(run(viewer_side->send(vm::Goodbye{})).has_value());
    (void)wait_event<host_event::SessionEnded>();

    EXPECT_EQ(services->calls->get(), (std::vector<std::string>{"playback off", "clipboard metin", "files", "file 15",
                                                                "file 16", "file 17", "playback off", "sound on"}));
    ASSERT_EQ(gunluk::gunlugu_yukle(home_dir).size(), 1u);
    EXPECT_EQ(gunluk::gunlugu_yukle(home_dir).front().ozellikler,
              (std::vector<std::string>{"ekran", "pano", "dosya tarayıcısı", "ses"}));
}

// Opens a unidirectional stream to the host with `bytes` and finishes it.
quic::Task<Result<void>> send_stream(std::shared_ptr<ScriptedViewer> viewer, std::vector<std::uint8_t> bytes) {
    auto opening = viewer->connection().open_uni();
    Result<quic::SendStream> stream = co_await std::move(opening);
    if (!stream) co_return std::unexpected(stream.error());
    auto writing = stream->write_all(bytes);
    if (auto written = co_await std::move(writing); !written) co_return std::unexpected(Error("yazılamadı"));
    auto finishing = stream->finish();
    co_return co_await std::move(finishing);
}

// The viewer's streams reach the feature that owns their kind, positioned
// after the kind byte; kinds the viewer does not open in a session, and a
// stream that ends before its kind, reach none.
TEST_F(SessionTest, ViewerStreamsReachTheFeatureOfTheirKind) {
    auto services = std::make_shared<RecordingServices>();
    session_services = services;
    start_session_host();
    auto viewer_side = admitted();
    const std::vector<std::vector<std::uint8_t>> streams = {{},        {1, 0xA1}, {5, 0xA5}, {3, 0xA3},
                                                            {6, 0xA6}, {0xFF},    {2, 0xB2}, {4, 0xB4}};
    for (const auto& bytes : streams) ASSERT_TRUE(run(send_stream(viewer_side, bytes)).has_value());
    ASSERT_TRUE(eventually([&] { return services->calls->get().size() >= 3; }));
    // The rest had as long as these to go astray.
    ASSERT_TRUE(run(send_stream(viewer_side, {2, 0xC2})).has_value());
    ASSERT_TRUE(eventually([&] { return services->calls->get().size() >= 4; }));

    std::vector<std::string> calls = services->calls->get();
    std::sort(calls.begin() + 1, calls.end());  // the streams race one another
    EXPECT_EQ(calls, (std::vector<std::string>{"playback on", "list stream", "list stream", "upload stream"}));
    std::vector<std::uint8_t> next;
    for (quic::RecvStream& stream : services->calls->streams) {
        auto rest = run(stream.read_to_end(16));
        ASSERT_TRUE(rest.has_value());
        next.insert(next.end(), rest->begin(), rest->end());
    }
    std::sort(next.begin(), next.end());
    EXPECT_EQ(next, (std::vector<std::uint8_t>{0xB2, 0xB4, 0xC2}));
}

// Input and system actions reach the injector in order; Goodbye ends the
// session as closed, held input is let go, the record lists what was used
// and the session's threads are gone.
TEST_F(SessionTest, GoodbyeEndsTheSessionAndItsThreads) {
    start_session_host();
    auto viewer_side = admitted();
    // The threads start right after the registration the viewer saw.
    EXPECT_TRUE(eventually([] { return threads_named("norvale-input") == 1 && threads_named("norvale-resize") == 1; }));
    EXPECT_TRUE(exchange(viewer_side, {pointer_move, vm::SystemCommand{proto::SystemAction::SecureAttention},
                                       vm::SystemCommand{proto::SystemAction::LockScreen}})
                    .empty());
    ASSERT_TRUE(run(viewer_side->send(vm::Goodbye{})).has_value());

    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.reason, "bağlantı kapandı");
    ASSERT_EQ(gunluk::gunlugu_yukle(home_dir).size(), 1u);
    EXPECT_EQ(gunluk::gunlugu_yukle(home_dir).front().ozellikler, (std::vector<std::string>{"ekran", "denetim"}));
    EXPECT_TRUE(eventually([] { return threads_named("norvale-input") + threads_named("norvale-resize") == 0; }));
    const std::vector<std::string> calls = input_script->calls();
    ASSERT_GE(calls.size(), 4u);
    EXPECT_TRUE(calls[0].starts_with("move 0.5,0.25")) << calls[0];
    EXPECT_EQ(calls[1], "ctrl_alt_del");
    EXPECT_EQ(calls[2], "lock");
    EXPECT_TRUE(calls[3].starts_with("release_all")) << calls[3];
}

// Resizing follows the setting as it was when the session started: a
// session begun while it was on goes on resizing after it was turned off, a
// later one is not resized, and neither hears about it.
TEST_F(SessionTest, ResizeFollowsTheSettingAtTheSessionsStart) {
    start([](config::Config& c) {
        c.perms_unattended = every_perm;
        c.allow_resize = true;
    });
    auto earlier = admitted();
    config::Config changed = settings_publisher->current();
    changed.allow_resize = false;
    settings_publisher->publish(changed);
    auto later = admitted();
    EXPECT_TRUE(exchange(later, {vm::Resize{1024, 768}}).empty());
    EXPECT_TRUE(exchange(earlier, {vm::Resize{800, 600}}).empty());
    // Had the later request been passed on, its quiet time would have ended
    // first: it was sent first.
    EXPECT_TRUE(eventually([&] { return !fit_requests->get().empty(); }));
    EXPECT_EQ(fit_requests->get(), (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{800, 600}}));
}

// A control frame announced larger than the limit ends the session with the
// reader's error, without the memory for it ever being taken.
TEST_F(SessionTest, OversizedControlFrameEndsTheSession) {
    start_session_host();
    auto viewer_side = admitted();
    const long before = peak_rss_kib();
    std::vector<std::uint8_t> bytes{0x04, 0x00, 0x00, 0x01};  // 0x4000001
    bytes.resize(bytes.size() + 1000, 0x55);
    ASSERT_TRUE(run(viewer_side->send_raw(bytes)).has_value());
    EXPECT_EQ(wait_event<host_event::SessionEnded>().reason, "çerçeve çok büyük: 67108865");
    EXPECT_LT(peak_rss_kib() - before, 32 * 1024);
}

// Restarting is refused by the platform here (no NORVALE_ALLOW_REBOOT): the
// viewer hears it is coming and then why it did not happen.
TEST_F(SessionTest, RestartFailureReachesTheViewer) {
    ::unsetenv("NORVALE_ALLOW_REBOOT");
    start_session_host();
    auto viewer_side = admitted();
    EXPECT_EQ(exchange(viewer_side, {vm::SystemCommand{proto::SystemAction::Restart}}),
              (std::vector{notice("Bu bilgisayar yeniden başlatılıyor"),
                           notice("Yeniden başlatılamadı: Yeniden başlatma yetkisi alınamadı: "
                                  "NORVALE_ALLOW_REBOOT=1 ayarlı değil")}));
    EXPECT_EQ(wait_event<host_event::Info>().text, "Uzaktaki kişi bu bilgisayarı yeniden başlatıyor");
    EXPECT_TRUE(input_script->calls().empty());
}

capture::EncodedFrame picture(bool keyframe) {
    return {
        .data = {0, 0, 0, 1, 0x65, 0x88}, .pts_us = 0, .width = 64, .height = 64, .encode_us = 0, .keyframe = keyframe};
}

struct VideoSeen {
    std::uint8_t kind = 0;
    std::vector<std::uint64_t> seqs;
};

quic::Task<Result<VideoSeen>> read_video(std::shared_ptr<ScriptedViewer> viewer, std::size_t frames) {
    auto stream = co_await viewer->connection().accept_uni();
    if (!stream) co_return std::unexpected(stream.error());
    VideoSeen seen;
    std::array<std::uint8_t, 1> kind{};
    if (auto read = co_await stream->read_exact(kind); !read) co_return std::unexpected(read.error());
    seen.kind = kind[0];
    while (seen.seqs.size() < frames) {
        auto frame = co_await proto::read_video_frame(*stream);
        if (!frame) co_return std::unexpected(frame.error());
        seen.seqs.push_back(frame->header.seq);
    }
    co_return seen;
}

// StartVideo opens a kind-1 stream carrying the capturer's pictures; frames
// left unacknowledged make the capturer congested until the viewer's
// FrameAck catches up, and a KeyframeRequest reaches the capturer. The
// display list comes from a private X server; the pictures from a script.
TEST_F(SessionTest, VideoAndItsFlowSignals) {
    const norvale::testing::XvfbServer x("1280x720x24");
    ASSERT_TRUE(x.running());
    start_session_host();
    auto viewer_side = admitted();
    constexpr std::size_t frames = 16;  // above any in-flight limit
    scripted_screen.script->queue(picture(true));
    for (std::size_t i = 1; i < frames; ++i) scripted_screen.script->queue(picture(false));

    EXPECT_EQ(exchange(viewer_side, {vm::StartVideo{{.display = 0,
                                                     .max_fps = 30,
                                                     .quality = proto::Quality::Balanced,
                                                     .max_width = 0,
                                                     .show_cursor = false}}}),
              (std::vector{proto::HostMsg(hm::StreamSize{64, 64, 0}), notice("Kodlayıcı: test encoder")}));
    auto seen = run(rt::timeout(10s, read_video(viewer_side, frames)));
    ASSERT_TRUE(seen.has_value()) << seen.error().full_text();
    EXPECT_EQ(seen->kind, static_cast<std::uint8_t>(proto::StreamKind::Video));
    EXPECT_EQ(seen->seqs.front(), 1u);
    EXPECT_EQ(seen->seqs.back(), frames);
    EXPECT_EQ(threads_named("norvale-capture"), 1u);

    const auto called = [this](std::string_view call) {
        const std::vector<std::string> calls = scripted_screen.script->calls();
        return std::find(calls.begin(), calls.end(), call) != calls.end();
    };
    EXPECT_TRUE(eventually([&] { return called("set_congested true"); }));
    ASSERT_TRUE(run(viewer_side->send(vm::FrameAck{frames, 0})).has_value());
    EXPECT_TRUE(eventually([&] { return called("set_congested false"); }));
    scripted_screen.script->clear_calls();
    ASSERT_TRUE(run(viewer_side->send(vm::KeyframeRequest{})).has_value());
    EXPECT_TRUE(eventually([&] { return called("request_keyframe"); }));

    ASSERT_TRUE(run(viewer_side->send(vm::Goodbye{})).has_value());
    (void)wait_event<host_event::SessionEnded>();
    EXPECT_TRUE(eventually([] {
        return threads_named("norvale-capture") + threads_named("norvale-input") + threads_named("norvale-resize") == 0;
    }));
}

}  // namespace
}  // namespace norvale::host::testing
