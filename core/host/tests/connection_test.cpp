// The end of a session as the window and the session log see it: the end
// text, the record and the registry, with real viewers over 127.0.0.1.
#include "core/host/connection.hpp"

#include <gtest/gtest.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "core/cihazlar/cihaz_anahtari.hpp"
#include "core/gunluk/gunluk.hpp"
#include "tests/support/host_harness.hpp"

namespace norvale::host::testing {
namespace {

// Session features as the program's are: a task of theirs keeps the
// session's message sender until the connection closes.
class SendersKeptUntilTheClose final : public SessionServices {
public:
    explicit SendersKeptUntilTheClose(const std::unique_ptr<rt::Runtime>& runtime) : runtime_(runtime) {}
    std::shared_ptr<SessionFeatures> start(SessionContext context) const override {
        (void)rt::spawn(runtime_->executor(), keep_until_closed(context));
        return std::make_shared<SessionFeatures>(std::move(context));
    }

private:
    static rt::awaitable<void> keep_until_closed(SessionContext context) {
        auto closing = context.connection.closed();
        (void)co_await std::move(closing);
    }
    const std::unique_ptr<rt::Runtime>& runtime_;
};

class ConnectionTest : public HostTest {
protected:
    // A viewer admitted with the one-time password.
    std::shared_ptr<ScriptedViewer> admitted_viewer() {
        auto viewer_side = viewer();
        ViewerScript script;
        script.password = control().one_time_password();
        const HostAnswers answers = handshake(viewer_side, script);
        EXPECT_TRUE(answers.accepted.has_value());
        return viewer_side;
    }
};

// A session the viewer ends with Goodbye: "bağlantı kapandı", and the record
// holds what the session was, written before the window hears of the end.
TEST_F(ConnectionTest, RecordOfAnOrderlyEnd) {
    start();
    auto viewer_side = admitted_viewer();
    const auto started = wait_event<host_event::SessionStarted>();
    EXPECT_EQ(control().active_sessions(), 1u);
    EXPECT_EQ(awake_requests->load(), 1);
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(proto::host_msg::HostInfo{6, true}));
    EXPECT_EQ(*run(viewer_side->read()), proto::HostMsg(proto::host_msg::Permissions{started.perms}));
    const proto::ViewerMsg input = proto::viewer_msg::Input{proto::input::PointerMove{0.5F, 0.5F}};
    const proto::ViewerMsg text = proto::viewer_msg::ClipboardText{"pano"};
    ASSERT_TRUE(run(viewer_side->send(input)).has_value());
    ASSERT_TRUE(run(viewer_side->send(text)).has_value());
    ASSERT_TRUE(run(viewer_side->send(proto::viewer_msg::Goodbye{})).has_value());

    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.session_id, started.session_id);
    EXPECT_EQ(ended.reason, "bağlantı kapandı");
    EXPECT_EQ(control().active_sessions(), 0u);
    EXPECT_EQ(awake_requests->load(), 0);

    const auto log = gunluk::gunlugu_yukle(home_dir);
    ASSERT_EQ(log.size(), 1u);
    const gunluk::Kayit& record = log.front();
    EXPECT_EQ(record.id, started.session_id);
    EXPECT_EQ(record.rol, "host");
    EXPECT_EQ(record.cihaz, "test-izleyici");
    EXPECT_EQ(record.fp, cihazlar::CihazKimligi(home_dir).parmak_izi());
    EXPECT_TRUE(record.hedef.starts_with("127.0.0.1:")) << record.hedef;
    EXPECT_EQ(record.yol, "doğrudan IP (" + record.hedef + ")");
    EXPECT_EQ(record.ozellikler, (std::vector<std::string>{"ekran", "denetim", "pano"}));
    EXPECT_EQ(record.sonuc, "bağlantı kapandı");
    EXPECT_GT(record.baslangic, 0u);
}

// A Goodbye ends the session at once and as closed though the features
// still hold their sender, however soon the viewer closes after it: when it
// waits for the host's end of the control stream, that end comes before
// anything closes the connection; when it closes after its grace, as the
// viewer does, the close does not change the end text.
TEST_F(ConnectionTest, AGoodbyeEndsTheSessionAsClosedHoweverSoonTheViewerClosesAfterIt) {
    session_services = std::make_shared<SendersKeptUntilTheClose>(host_runtime);
    start();
    for (const bool waits_for_the_host : {true, false}) {
        SCOPED_TRACE(waits_for_the_host ? "waits for the host" : "closes after its grace");
        auto viewer_side = admitted_viewer();
        const auto started = wait_event<host_event::SessionStarted>();
        ASSERT_TRUE(run(viewer_side->send(proto::viewer_msg::Goodbye{})).has_value());
        if (waits_for_the_host) {
            Result<proto::HostMsg> read = run(viewer_side->read());
            while (read) read = run(viewer_side->read());
            EXPECT_EQ(read.error().full_text(), "akış erken bitti");  // the stream's end, not the connection's
        } else {
            std::this_thread::sleep_for(100ms);
        }
        viewer_side->connection().close(0, "bye");

        const auto ended = wait_event<host_event::SessionEnded>();
        EXPECT_EQ(ended.session_id, started.session_id);
        EXPECT_EQ(ended.reason, "bağlantı kapandı");
        for (const gunluk::Kayit& record : gunluk::gunlugu_yukle(home_dir)) {
            if (record.id == started.session_id) {
                EXPECT_EQ(record.sonuc, "bağlantı kapandı");
            }
        }
    }
}

// The window ends a session: the viewer learns why, and the end comes from
// the session itself, with the session's own error as its text.
TEST_F(ConnectionTest, DisconnectFromTheWindow) {
    start();
    auto viewer_side = admitted_viewer();
    const auto started = wait_event<host_event::SessionStarted>();
    control().end_session(started.session_id + 1);  // unknown: nothing happens
    control().end_session(started.session_id);

    const quic::ConnectionClose closed = *run(viewer_side->connection().closed());
    EXPECT_EQ(closed.kind, quic::ConnectionClose::Kind::application);
    EXPECT_EQ(closed.code, 1u);
    EXPECT_EQ(closed.reason, "Host bağlantıyı sonlandırdı");
    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.session_id, started.session_id);
    EXPECT_FALSE(ended.reason.empty());
    ASSERT_EQ(gunluk::gunlugu_yukle(home_dir).size(), 1u);
    EXPECT_EQ(gunluk::gunlugu_yukle(home_dir).front().sonuc, ended.reason);
}

// The viewer closes the connection: its reason reaches the end text.
TEST_F(ConnectionTest, ViewerClosesWithAReason) {
    start();
    auto viewer_side = admitted_viewer();
    (void)wait_event<host_event::SessionStarted>();
    viewer_side->connection().close(0, "bye");
    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_NE(ended.reason.find("bye"), std::string::npos) << ended.reason;
}

// Without the session log nothing is stored, and the window still hears of
// the end.
TEST_F(ConnectionTest, SessionLogOff) {
    start([](config::Config& c) { c.session_log = false; });
    auto viewer_side = admitted_viewer();
    (void)wait_event<host_event::SessionStarted>();
    ASSERT_TRUE(run(viewer_side->send(proto::viewer_msg::Goodbye{})).has_value());
    (void)wait_event<host_event::SessionEnded>();
    EXPECT_TRUE(gunluk::gunlugu_yukle(home_dir).empty());
}

// A system that never answers the keep-awake request, until the test ends.
class UnansweredAwake final : public platform::AwakeBackend {
public:
    struct Gate {
        std::mutex mutex;
        std::condition_variable opened;
        bool open = false;
    };
    explicit UnansweredAwake(std::shared_ptr<Gate> gate) : gate_(std::move(gate)) {}
    void request() override {
        std::unique_lock lock(gate_->mutex);
        gate_->opened.wait(lock, [this] { return gate_->open; });
    }
    void release() override {}

private:
    std::shared_ptr<Gate> gate_;
};

class UnansweredAwakeTest : public ConnectionTest {
protected:
    void TearDown() override {
        // The request's thread of the blocking pool must end before the runtime.
        {
            const std::lock_guard lock(gate_->mutex);
            gate_->open = true;
        }
        gate_->opened.notify_all();
        ConnectionTest::TearDown();
    }
    std::shared_ptr<UnansweredAwake::Gate> gate_ = std::make_shared<UnansweredAwake::Gate>();
};

// The session starts without keeping the computer awake once the blocking
// wait has passed, the runtime's workers serve it while the request still
// waits on the blocking pool, and it ends as any other.
TEST_F(UnansweredAwakeTest, ASessionStartsServesAndEndsWithoutAnAnswer) {
    awake_backend = std::make_unique<UnansweredAwake>(gate_);
    HostTimings timings = fast_timings();
    timings.blocking_wait = 300ms;
    start([](config::Config&) {}, timings);
    auto viewer_side = admitted_viewer();
    const auto started = wait_event<host_event::SessionStarted>();
    EXPECT_TRUE(log_shows("uyanık tutma isteği yanıtlanmadı; oturum onsuz sürüyor"));

    ASSERT_TRUE(run(viewer_side->send(proto::viewer_msg::Ping{41})).has_value());
    Result<proto::HostMsg> read = run(viewer_side->read());
    while (read && *read != proto::HostMsg(proto::host_msg::Pong{41})) read = run(viewer_side->read());
    EXPECT_TRUE(read.has_value()) << read.error().full_text();

    ASSERT_TRUE(run(viewer_side->send(proto::viewer_msg::Goodbye{})).has_value());
    const auto ended = wait_event<host_event::SessionEnded>();
    EXPECT_EQ(ended.session_id, started.session_id);
    EXPECT_EQ(ended.reason, "bağlantı kapandı");
}

// Sessions never set up leave a debug line with their end text and nothing
// else: no record, no event.
TEST_F(ConnectionTest, SessionsNeverSetUp) {
    start();
    ViewerScript wrong;
    wrong.password = "yanlis";
    wrong.name = "misafir";
    EXPECT_EQ(handshake(viewer(), wrong).denied, "Parola hatalı");
    EXPECT_TRUE(log_shows("oturum kurulmadan bitti reason=\"hatalı parola (misafir)\""));

    auto silent = viewer();  // never opens its control stream
    (void)run(silent->connection().closed());
    EXPECT_TRUE(log_shows("oturum kurulmadan bitti reason=\"zaman aşımı\""));

    EXPECT_TRUE(gunluk::gunlugu_yukle(home_dir).empty());
    EXPECT_FALSE(host_handle->events.try_recv().has_value());
}

}  // namespace
}  // namespace norvale::host::testing
